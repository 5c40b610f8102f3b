#include "app/device_page.h"

#include <gtest/gtest.h>
