#include "app/welcome_steps.h"
