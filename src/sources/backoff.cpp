/*
 * Works out how long to hold off after a 429: the server's own figure if usable, otherwise a
 * doubling wait with jitter.
 */
#include "sources/backoff.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace nuvro::sources {
namespace {

constexpr double kLongestRetryAfter = 3'600;
constexpr double kFirstWait = 120;
constexpr double kLongestWait = 1'800;
constexpr double kJitterShare = 0.2;

}  // namespace

double tooManyRequestsWait(std::optional<double> retryAfter, int streak, double jitter) {
    if (retryAfter && std::isfinite(*retryAfter) && *retryAfter > 0) {
        return std::min(*retryAfter, kLongestRetryAfter);
    }
    // A streak of 3 gives two doublings, 480 s; the fifth would be 1,920 and is cut to 1,800.
    // Jitter comes afterwards, so the longest wait is 2,160 s.
    const int doublings = std::clamp(streak, 1, 16) - 1;
    const double wait = std::min(kFirstWait * std::ldexp(1.0, doublings), kLongestWait);
    const double spread = std::isfinite(jitter) ? std::clamp(jitter, -1.0, 1.0) : 0.0;
    return wait * (1 + kJitterShare * spread);
}

double randomJitter() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(-1.0, 1.0)(generator);
}

}  // namespace nuvro::sources
