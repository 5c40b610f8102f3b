#include "testing/fake_clock.h"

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
        advance(seconds);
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
    cv.wait_for(lock, std::chrono::milliseconds(1));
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
