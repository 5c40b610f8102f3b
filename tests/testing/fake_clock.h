#pragma once

#include "support/clock.h"

#include <mutex>
#include <optional>

namespace nuvro::testing {

/// A clock that moves only when told, with a wall time and a steady time of its own. Time
/// passing (`advance`, sleeps) moves both; `jumpWall` and `set` move only the wall clock, as a
/// user or the network setting the clock would. Holds and deadlines are steady times, given as
/// the wall time they stand for when no jump happened (so `kT0 + 10` means "10 s after start").
///
/// In `manual` mode the test moves the clock with `advance`; `sleepFor` blocks until it has been
/// moved far enough. In `autoAdvance` mode a sleep moves the clock itself, so a loop full of
/// sleeps runs through hours of schedule in milliseconds.
class FakeClock final : public support::Clock {
public:
    enum class Mode { manual, autoAdvance };

    /// The steady clock starts at `start` too, so steady and wall times read alike until a jump.
    explicit FakeClock(double start = 1'750'000'000.0, Mode mode = Mode::manual);

    double now() const override;
    double steadyNow() const override;
    void sleepFor(double seconds) override;
    /// Manual mode: returns after at most a millisecond of real time (or at once when the
    /// deadline has passed), so waiters notice an `advance` promptly without the clock knowing
    /// them. Auto-advance mode: moves the clock to the deadline, like a sleep; a wait stopped at
    /// a hold also ends on `nudge`, at the hold's time.
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   double steadyDeadline) override;

    /// Time passes: both clocks move forward by `seconds` (zero or more).
    void advance(double seconds);
    /// The wall clock alone is set forward (positive) or back (negative).
    void jumpWall(double seconds);
    /// The wall clock alone is set to `t`.
    void set(double t);

    /// Auto-advance mode: no sleep carries the steady clock past `t`; a sleeper that would pass
    /// it stops at `t` and blocks (in real time) until `release` or a later hold. Lets a test
    /// freeze a running schedule at a chosen instant and look at it.
    void holdAt(double t);
    void release();
    /// Blocks (real time, up to `realSeconds`) until some thread is stopped at the hold.
    bool waitForHold(double realSeconds = 10);
    /// Ends every `waitUntil` stopped at the hold now (it returns early, as `waitUntil` may), so
    /// a waiter told of new work by its condition variable acts in the same fake instant: the
    /// clock cannot see notifications, so whoever notifies such a waiter nudges too. Sleeps
    /// (`sleepFor`) are not ended.
    void nudge();

private:
    // With `nudgesSeen`, also returns once `nudges_` differs from it.
    void autoSleepUntil(std::unique_lock<std::mutex>& lock, double steadyTarget,
                        const long long* nudgesSeen = nullptr);
    void moveSteadyTo(double steadyTarget);  // needs mutex_

    mutable std::mutex mutex_;
    std::condition_variable moved_;
    double wall_;
    double steady_;
    Mode mode_;
    std::optional<double> hold_;
    int held_ = 0;
    double heldOn_ = 0;  // the hold the held threads stopped at
    long long nudges_ = 0;
};

}  // namespace nuvro::testing
