#include "app/device_page.h"
