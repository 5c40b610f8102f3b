/*
 * Polls a condition against a steady-clock deadline, so setting the wall clock neither shortens
 * nor stretches the wait.
 */
#include "testing/wait.h"

#include <thread>

namespace nuvro::testing {

bool waitUntil(const std::function<bool()>& done, double seconds, std::chrono::milliseconds every) {
    const auto giveUp = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
    for (;;) {
        // Tested before the deadline, so even a limit of zero seconds gives one try.
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
}

}  // namespace nuvro::testing
