/*
 * Gives tests a clock with a wall time and a steady time, both guarded by one mutex. Moving time
 * forward shifts both by the same amount, while `set` and `jumpWall` change the wall time alone.
 * Sleeps and waits aim at a steady time. In auto-advance mode the waiting thread moves the clock
 * there itself, pausing at a hold that lies before its target; otherwise it waits in short real
 * steps for another thread to move the clock.
 */
#include "testing/fake_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace nuvro::testing {

FakeClock::FakeClock(double start, Mode mode) : wall_(start), steady_(start), mode_(mode) {}

double FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

double FakeClock::steadyNow() const {
    std::lock_guard lock(mutex_);
    return steady_;
}

void FakeClock::sleepFor(double seconds) {
    // Written as a negation so that NaN returns here too.
    if (!(seconds > 0)) {
        return;
    }
    if (mode_ == Mode::autoAdvance) {
        std::unique_lock own(mutex_);
        autoSleepUntil(own, steady_ + seconds);
        return;
    }
    const double until = steadyNow() + seconds;
    while (steadyNow() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void FakeClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          double steadyDeadline) {
    if (steadyNow() >= steadyDeadline) {
        return;
    }
    if (mode_ == Mode::autoAdvance) {
        std::unique_lock own(mutex_);
        // Read while the caller's lock is still held: a nudge given after the caller checked its
        // condition comes later than this, so it is seen.
        const long long nudges = nudges_;
        lock.unlock();
        autoSleepUntil(own, steadyDeadline, &nudges);
        // Released before the caller's lock is taken again: other threads call the clock while
        // holding that lock, and the opposite order could deadlock.
        own.unlock();
        lock.lock();
        return;
    }
    // Can return before the deadline, so the caller has to check its condition and call again.
    cv.wait_for(lock, std::chrono::milliseconds(1));
}

void FakeClock::moveSteadyTo(double steadyTarget) {
    if (steadyTarget > steady_) {
        wall_ += steadyTarget - steady_;
        steady_ = steadyTarget;
    }
}

void FakeClock::autoSleepUntil(std::unique_lock<std::mutex>& lock, double steadyTarget,
                               const long long* nudgesSeen) {
    auto nudged = [&] { return nudgesSeen != nullptr && nudges_ != *nudgesSeen; };
    for (;;) {
        // With a hold at 50, a sleep until 80 stops at 50. Moving the hold to 70 lets it go on to
        // 70, and `release` lets it finish.
        if (!hold_ || steadyTarget <= *hold_) {
            moveSteadyTo(steadyTarget);
            return;
        }
        moveSteadyTo(*hold_);
        if (nudged()) {
            return;
        }
        ++held_;
        heldOn_ = *hold_;
        moved_.notify_all();
        const auto holdNow = hold_;
        moved_.wait(lock, [&] { return hold_ != holdNow || nudged(); });
        --held_;
        if (nudged()) {
            return;  // at the time it stopped, even when the hold moved meanwhile
        }
    }
}

void FakeClock::nudge() {
    std::lock_guard lock(mutex_);
    ++nudges_;
    moved_.notify_all();
}

void FakeClock::holdAt(double t) {
    std::lock_guard lock(mutex_);
    hold_ = t;
    moved_.notify_all();
}

void FakeClock::release() {
    std::lock_guard lock(mutex_);
    hold_.reset();
    moved_.notify_all();
}

bool FakeClock::waitForHold(double realSeconds) {
    std::unique_lock lock(mutex_);
    // Comparing `heldOn_` with the present hold leaves out a sleeper that stopped at an earlier
    // hold and has not woken yet.
    return moved_.wait_for(lock, std::chrono::duration<double>(realSeconds),
                           [&] { return held_ > 0 && hold_ && heldOn_ == *hold_; });
}

void FakeClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    if (seconds > 0) {
        moveSteadyTo(steady_ + seconds);
    }
}

void FakeClock::jumpWall(double seconds) {
    std::lock_guard lock(mutex_);
    wall_ += seconds;
}

void FakeClock::set(double t) {
    std::lock_guard lock(mutex_);
    wall_ = t;
}

}  // namespace nuvro::testing
