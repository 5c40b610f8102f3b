#pragma once

#include <mutex>

#include "support/clock.h"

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
    /// Returns after at most a millisecond of real time (or at once when the deadline has passed),
    /// so waiters notice an `advance` promptly without the clock knowing them.
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   double deadline) override;

    void advance(double seconds);
    void set(double t);

private:
    mutable std::mutex mutex_;
    double now_;
    Mode mode_;
};

}  // namespace nuvro::testing
