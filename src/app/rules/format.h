#pragma once

#include <optional>
#include <string>

namespace nuvro::app {

// The short English texts every view shows for percentages, countdowns, reset times and ages.
// A value that is not finite or does not fit a 64-bit integer shows "--" instead of a figure.

/// "42%" (rounded half away from zero), or "--" without a percentage.
std::string percentText(std::optional<double> percent);

/// "2h 05m" from an hour on, else whole minutes but at least "1m" (seconds truncated).
std::string durationText(double seconds);

/// "Reset time unknown", "Resetting now", "Resets in 2h 05m" within a day, "Resets Tue 9:00"
/// within a week, else "Resets Jul 9", in the local time zone with English names.
std::string resetText(std::optional<double> reset, double now);

/// "14:05" in the local time zone when `when` lies within a day of `now`, else "Thu 14:05".
std::string clockText(double when, double now);

/// A moment of the past few weeks: "14:05" within a day of `now`, "Thu 14:05" within 6 days,
/// else "Jul 9 14:05" (a weekday further back names the wrong week); local time, English names.
std::string momentText(double when, double now);

/// The local day of `when`: "Tue", or with `byDate` "Jul 9".
std::string dayText(double when, bool byDate);

/// "not yet", "just now" (under 5 s, or in the future), "42 s ago" or "3 min ago".
std::string agoText(std::optional<double> timestamp, double now);

}  // namespace nuvro::app
