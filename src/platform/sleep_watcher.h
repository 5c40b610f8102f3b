#pragma once

#include "platform/outcome.h"

#include <QDBusConnection>

#include <chrono>
#include <functional>
#include <memory>

// Telling the app when the computer goes to sleep and wakes, so the engine can say goodbye to
// the device before and greet it again after.

namespace nuvro::platform {

struct SleepCallbacks {
    std::function<void()> sleep;  ///< the computer (or its screens) is about to sleep
    std::function<void()> wake;   ///< the computer (or its screens) woke again
};

/// Watches the system's sleep and wake notices. Thread safety: create, start and destroy it on
/// one thread that runs a Qt event loop (the main thread); the callbacks run there.
class SleepWatcher {
public:
    virtual ~SleepWatcher() = default;

    /// Starts calling `callbacks` until the watcher is destroyed; call once. Fails, with the
    /// reason, when the notices cannot be watched (no system bus, for instance).
    virtual Outcome start(SleepCallbacks callbacks) = 0;
};

/// The watcher of this platform: logind on the system bus on Linux, the workspace's sleep and
/// screen notices on macOS.
std::unique_ptr<SleepWatcher> makeSleepWatcher();

namespace detail {
class LogindReceiver;
}

/// Linux: logind's PrepareForSleep(bool) signal (org.freedesktop.login1.Manager at
/// /org/freedesktop/login1), taken only from the owner of org.freedesktop.login1: true calls
/// `sleep`, false calls `wake`. While awake it also holds a logind "delay" lock on sleep, so the
/// system waits up to `goodbyeTime` after the sleep callback (logind caps the wait) before it
/// suspends: long enough for the goodbye to reach the device. The lock is taken again on wake.
class LogindSleepWatcher final : public SleepWatcher {
public:
    explicit LogindSleepWatcher(QDBusConnection systemBus,
                                std::chrono::milliseconds goodbyeTime = std::chrono::seconds(1));
    ~LogindSleepWatcher() override;
    LogindSleepWatcher(const LogindSleepWatcher&) = delete;
    LogindSleepWatcher& operator=(const LogindSleepWatcher&) = delete;

    Outcome start(SleepCallbacks callbacks) override;
    /// Whether the delay lock is held right now.
    bool holdsSleepDelay() const;

private:
    std::unique_ptr<detail::LogindReceiver> receiver_;
};

#if defined(__APPLE__)
/// macOS: the shared workspace's will-sleep and screens-did-sleep notices call `sleep`; did-wake
/// and screens-did-wake call `wake`. Delivered on the main queue.
class MacSleepWatcher final : public SleepWatcher {
public:
    MacSleepWatcher();
    ~MacSleepWatcher() override;
    MacSleepWatcher(const MacSleepWatcher&) = delete;
    MacSleepWatcher& operator=(const MacSleepWatcher&) = delete;

    Outcome start(SleepCallbacks callbacks) override;

private:
    struct Observers;
    std::unique_ptr<Observers> observers_;
};
#endif

}  // namespace nuvro::platform
