#pragma once

#include "model/usage.h"

namespace nuvro::testing {

/// A window's figures alone (share and reset), without when, where and how long: for tests
/// about which figure a source picks, whatever it stamps on it.
inline model::UsageWindow figures(const model::UsageWindow& window) {
    return {.pct = window.pct, .reset = window.reset};
}

}  // namespace nuvro::testing
