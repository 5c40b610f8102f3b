#pragma once

#include <functional>

namespace nuvro::support {

/// The thread that owns everything the user sees. Workers never touch the app model directly:
/// they post a function here and it runs later on the main thread, in posting order.
///
/// Thread safety: `post` and `postAfter` may be called from any thread.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> fn) = 0;
    /// Runs `fn` on the main thread once `seconds` have passed (the main thread's timers).
    virtual void postAfter(double seconds, std::function<void()> fn) = 0;
};

}  // namespace nuvro::support
