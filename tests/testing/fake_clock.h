#pragma once

#include "support/clock.h"

#include <mutex>
#include <optional>

namespace nuvro::testing {

/// A clock that moves only when told. In `manual` mode the test moves it with `advance`;
/// `sleepFor` blocks until it has been moved far enough. In `autoAdvance` mode a sleep moves the
/// clock itself, so a loop full of sleeps runs through hours of schedule in milliseconds.
class FakeClock final : public support::Clock {
public:
    enum class Mode { manual, autoAdvance };

    explicit FakeClock(double start = 1'750'000'000.0, Mode mode = Mode::manual);

    double now() const override;
    void sleepFor(double seconds) override;
    /// Manual mode: returns after at most a millisecond of real time (or at once when the
    /// deadline has passed), so waiters notice an `advance` promptly without the clock knowing
    /// them. Auto-advance mode: moves the clock to the deadline, like a sleep.
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   double deadline) override;

    void advance(double seconds);
    void set(double t);

    /// Auto-advance mode: no sleep carries the clock past `t`; a sleeper that would pass it stops
    /// at `t` and blocks (in real time) until `release` or a later hold. Lets a test freeze a
    /// running schedule at a chosen instant and look at it.
    void holdAt(double t);
    void release();
    /// Blocks (real time, up to `realSeconds`) until some thread is stopped at the hold.
    bool waitForHold(double realSeconds = 10);

private:
    void autoSleepUntil(double target);

    mutable std::mutex mutex_;
    std::condition_variable moved_;
    double now_;
    Mode mode_;
    std::optional<double> hold_;
    int held_ = 0;
    double heldOn_ = 0;  // the hold the held threads stopped at
};

}  // namespace nuvro::testing
