#pragma once

#include <optional>

// How politely a source asks again after its server said "too many requests".

namespace nuvro::sources {

/// Seconds a source waits before its next request after the `streak`-th 429 in a row (1 for the
/// first): the server's Retry-After when it is a positive number of seconds (an hour at most);
/// otherwise 2 minutes, doubled at each further 429 up to 30 minutes, moved by `jitter` (-1 to 1)
/// times 20 % so that many clients told off at once do not come back in step.
double tooManyRequestsWait(std::optional<double> retryAfter, int streak, double jitter);

/// A jitter for `tooManyRequestsWait`, evenly spread over -1 to 1.
double randomJitter();

/// One source's pause after "too many requests": fed every answer, it tells the least wait
/// before the next request, which not even an early request may cut short (0 when none).
///
/// Thread safety: none; the source's one thread uses it.
class TooManyRequestsPause {
public:
    /// One answer: a 429 (with its Retry-After) lengthens the pause; figures end it; any other
    /// failure leaves the streak as it is and asks for no pause.
    void note(bool tooManyRequests, bool gotFigures, std::optional<double> retryAfter,
              double jitter) {
        if (tooManyRequests) {
            wait_ = tooManyRequestsWait(retryAfter, ++streak_, jitter);
            return;
        }
        streak_ = gotFigures ? 0 : streak_;
        wait_ = 0;
    }
    double wait() const { return wait_; }

private:
    double wait_ = 0;
    int streak_ = 0;  // 429 answers since the last figures
};

}  // namespace nuvro::sources
