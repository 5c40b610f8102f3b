/*
 * Supplies the process's real time source from std::chrono, with waits measured on the steady
 * reading. The one instance holds no state, so threads can share it.
 */
#include "support/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace nuvro::support {
namespace {

class SystemClock final : public Clock {
public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }

    double steadyNow() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    void sleepFor(double seconds) override {
        // The negated test also sends NaN back at once.
        if (!(seconds > 0)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }

    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   double steadyDeadline) override {
        // One wait is capped at 86400 seconds: with a deadline 100000 seconds away it can end
        // 13600 seconds early, so callers must loop.
        const double left = steadyDeadline - steadyNow();
        if (!(left > 0)) {
            return;
        }
        // condition_variable waits on the steady clock, so a wall-clock jump never stretches it.
        cv.wait_for(lock, std::chrono::duration<double>(std::min(left, 86400.0)));
    }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace nuvro::support
