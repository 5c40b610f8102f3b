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

}  // namespace nuvro::sources
