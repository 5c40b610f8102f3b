#pragma once

#include <condition_variable>
#include <mutex>

namespace nuvro::support {

/// Time and waiting, behind one seam so schedules run on a fake clock in tests.
///
/// Two times: `now` is the wall clock, for what the device is told and what records hold; it may
/// jump (the user or the network sets it). `steadyNow` only ever moves forward at the rate time
/// passes, so every interval, deadline and pause is measured on it.
///
/// Thread safety: every member may be called from any thread.
class Clock {
public:
    virtual ~Clock() = default;

    /// Wall-clock seconds since 1970-01-01T00:00:00Z.
    virtual double now() const = 0;

    /// Seconds on a monotonic clock with an arbitrary origin: only differences mean anything.
    virtual double steadyNow() const = 0;

    /// Blocks the caller for `seconds` of this clock's time; returns at once for zero or less.
    virtual void sleepFor(double seconds) = 0;

    /// Waits on `cv` (whose mutex `lock` holds) until it is notified or `steadyNow` reaches
    /// `steadyDeadline`. May return early; callers re-check their condition.
    virtual void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           double steadyDeadline) = 0;
};

/// The real clock: the system's wall clock, its monotonic clock and real sleeps. Lives for the
/// whole process.
Clock& systemClock();

/// "Never happened" for a remembered steady time: any `steadyNow() - kNeverHappened` is larger
/// than every interval, whatever the steady clock's origin.
inline constexpr double kNeverHappened = -1e300;

}  // namespace nuvro::support
