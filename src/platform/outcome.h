#pragma once

#include "support/result.h"

#include <string>
#include <variant>

namespace nuvro::platform {

/// What a request to the operating system gave: nothing on success, else a short lower-case
/// description of the failure, ready to follow a prefix in the activity log.
using Outcome = support::Result<std::monostate, std::string>;

inline Outcome succeeded() {
    return std::monostate{};
}
inline Outcome failed(std::string why) {
    return why;
}

}  // namespace nuvro::platform
