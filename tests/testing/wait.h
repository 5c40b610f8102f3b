#pragma once

#include <chrono>
#include <functional>

namespace nuvro::testing {

/// Polls `done` every `every` until it holds or `seconds` of real time have passed; whether it
/// came to hold. The time is a bound against a hang (so every wait in a test ends), never a
/// measurement.
bool waitUntil(const std::function<bool()>& done, double seconds = 20,
               std::chrono::milliseconds every = std::chrono::milliseconds(10));

}  // namespace nuvro::testing
