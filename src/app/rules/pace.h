#pragma once

#include "model/usage.h"

#include <optional>
#include <string>
#include <vector>

namespace nuvro::app {

// Whether the current pace reaches a window's limit before it resets: the share used against
// the share of the window gone, and a projection from the recent rate. Pure.

/// One live reading of a window: when it was read and the share used then.
struct PaceReading {
    double at = 0;  ///< seconds since 1970
    double pct = 0;
    bool operator==(const PaceReading&) const = default;
};

/// The readings the rate is fitted over: those of the last `kPaceSpan` seconds.
inline constexpr double kPaceSpan = 3600;
/// A rate needs readings at least this far apart, and at least `kPaceReadings` of them.
inline constexpr double kPaceShortest = 1800;
inline constexpr std::size_t kPaceReadings = 3;
/// Before this share of the window is gone, "ahead of an even pace" says nothing useful.
inline constexpr double kPaceEarliest = 0.05;

struct Pace {
    double elapsed = 0;  ///< share of the window gone, 0..1
    /// Points used beyond (positive) or short of an even pace; absent early in the window.
    std::optional<double> ahead;
    /// Percent per hour over the recent readings; absent without enough of them.
    std::optional<double> rate;
    /// When the limit comes at that rate (seconds since 1970), if before the reset.
    std::optional<double> limitAt;
    /// The rate is known and does not reach the limit before the reset.
    bool lastsToReset = false;

    bool operator==(const Pace&) const = default;
};

/// The pace of `window` (as it stands now: `model::windowAt` applied) `length` seconds long,
/// from its recent live `readings` (any order, any age; those before the window began, older
/// than `kPaceSpan`, or before a fall in the figure are left out). Absent without a percentage
/// or a reset time, once the reset has passed, and at or past the limit.
std::optional<Pace> paceOf(const model::UsageWindow& window, double length,
                           const std::vector<PaceReading>& readings, double now);

/// The line under a window card: "At this pace: limit in 1h 10m" when the limit comes before
/// the reset, "12 % ahead of an even pace" (or "8 % under an even pace") otherwise, "Lasts to
/// the reset" when the rate is known and only that can be said; empty when nothing can.
std::string paceText(const std::optional<Pace>& pace, double now);

}  // namespace nuvro::app
