#include "app/account_texts.h"
