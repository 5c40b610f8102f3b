#include "app/welcome_steps.h"

#include <gtest/gtest.h>
