#pragma once

#include "support/result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

// Turns termination signals into an ordinary call on the Qt event loop, so SIGTERM (from the
// session, a service manager or `kill`) and ^C end the app through its normal quit path.

namespace nuvro::platform {

/// Installs handlers for the given signals for as long as it lives. A handler only writes the
/// signal's number into a pipe (the one thing a handler may safely do); the read end is watched
/// by the event loop of the thread that created the bridge, which then calls `onSignal` with the
/// number, once per delivered signal (signals arriving before the loop runs are not lost). The
/// destructor puts the previous handlers back.
///
/// Thread safety: one bridge at a time per process; create and destroy it on the thread whose
/// event loop runs `onSignal` (the main thread). `onSignal` must not destroy the bridge itself
/// (quitting the event loop from it is the intended use).
class SignalBridge {
public:
    /// Fails, with the reason, when a bridge already exists or the handlers cannot be set.
    static support::Result<std::unique_ptr<SignalBridge>, std::string> install(
        const std::vector<int>& signalNumbers, std::function<void(int)> onSignal);

    ~SignalBridge();
    SignalBridge(const SignalBridge&) = delete;
    SignalBridge& operator=(const SignalBridge&) = delete;

private:
    struct Installed;
    explicit SignalBridge(std::unique_ptr<Installed> installed);

    std::unique_ptr<Installed> installed_;
};

}  // namespace nuvro::platform
