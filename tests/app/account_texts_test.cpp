#include "app/account_texts.h"

#include <gtest/gtest.h>
