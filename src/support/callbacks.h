#pragma once

#include <functional>
#include <utility>

namespace nuvro::support {

/// Calls `hook` with `args` when it is set: a hook left empty is a part a caller chose not to
/// fill (a test, the headless program), not a fault.
template <typename... Params, typename... Args>
void callIfSet(const std::function<void(Params...)>& hook, Args&&... args) {
    if (hook) {
        hook(std::forward<Args>(args)...);
    }
}

}  // namespace nuvro::support
