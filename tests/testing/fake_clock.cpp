#include "testing/fake_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace nuvro::testing {

FakeClock::FakeClock(double start, Mode mode) : now_(start), mode_(mode) {}

double FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeClock::sleepFor(double seconds) {
    if (!(seconds > 0)) {
        return;
    }
    if (mode_ == Mode::autoAdvance) {
        autoSleepUntil(now() + seconds);
        return;
    }
    const double until = now() + seconds;
    while (now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void FakeClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          double deadline) {
    if (now() >= deadline) {
        return;
    }
    if (mode_ == Mode::autoAdvance) {
        lock.unlock();
        autoSleepUntil(deadline);
        lock.lock();
        return;
    }
    cv.wait_for(lock, std::chrono::milliseconds(1));
}

void FakeClock::autoSleepUntil(double target) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!hold_ || target <= *hold_) {
            now_ = std::max(now_, target);
            return;
        }
        now_ = std::max(now_, *hold_);
        ++held_;
        heldOn_ = *hold_;
        moved_.notify_all();
        const auto holdNow = hold_;
        moved_.wait(lock, [&] { return hold_ != holdNow; });
        --held_;
    }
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
    return moved_.wait_for(lock, std::chrono::duration<double>(realSeconds),
                           [&] { return held_ > 0 && hold_ && heldOn_ == *hold_; });
}

void FakeClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += seconds;
}

void FakeClock::set(double t) {
    std::lock_guard lock(mutex_);
    now_ = t;
}

}  // namespace nuvro::testing
