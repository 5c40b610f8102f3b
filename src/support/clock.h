#pragma once

#include <condition_variable>
#include <mutex>

namespace nuvro::support {

/// Wall-clock time and waiting, behind one seam so schedules run on a fake clock in tests.
///
/// Thread safety: every member may be called from any thread.
class Clock {
public:
    virtual ~Clock() = default;

    /// Wall-clock seconds since 1970-01-01T00:00:00Z.
    virtual double now() const = 0;

    /// Blocks the caller for `seconds` of this clock's time; returns at once for zero or less.
    virtual void sleepFor(double seconds) = 0;

    /// Waits on `cv` (whose mutex `lock` holds) until it is notified or this clock reaches
    /// `deadline` (seconds since 1970). May return early; callers re-check their condition.
    virtual void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           double deadline) = 0;
};

/// The real clock: the system's wall clock, real sleeps. Lives for the whole process.
Clock& systemClock();

}  // namespace nuvro::support
