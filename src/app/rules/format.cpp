#include "app/rules/format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace nuvro::app {
namespace {

constexpr const char* kUnknown = "--";
constexpr double kDaysByDate = 7;

// Truncates toward zero; absent when the value is not finite or leaves the 64-bit range.
std::optional<std::int64_t> truncated(double value) {
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

// "Tue 9:00" (or "9:00" without the day, or "Jul 9" by date) in the local time zone, with
// English names that do not follow the user's language; absent when the time cannot be shown.
std::optional<std::string> localClock(double when, bool withDay, bool byDate = false) {
    const auto whole = truncated(std::floor(when));
    if (!whole) {
        return std::nullopt;
    }
    const std::time_t t = static_cast<std::time_t>(*whole);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return std::nullopt;
    }
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[48];
    if (byDate) {
        std::snprintf(text, sizeof text, "%s %d", kMonths[local.tm_mon % 12], local.tm_mday);
    } else if (withDay) {
        std::snprintf(text, sizeof text, "%s %d:%02d", kDays[local.tm_wday % 7], local.tm_hour,
                      local.tm_min);
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", local.tm_hour, local.tm_min);
    }
    return std::string(text);
}

}  // namespace

std::string percentText(std::optional<double> percent) {
    if (!percent) {
        return "--";
    }
    // std::round rounds halves away from zero.
    const auto rounded = truncated(std::round(*percent));
    if (!rounded) {
        return kUnknown;
    }
    return std::to_string(*rounded) + "%";
}

std::string durationText(double seconds) {
    const auto minutes = truncated(seconds / 60);
    if (!minutes) {
        return kUnknown;
    }
    if (*minutes > 59) {
        char text[48];
        std::snprintf(text, sizeof text, "%lldh %02lldm", static_cast<long long>(*minutes / 60),
                      static_cast<long long>(*minutes % 60));
        return text;
    }
    return std::to_string(*minutes < 1 ? 1 : *minutes) + "m";
}

std::string resetText(std::optional<double> reset, double now) {
    if (!reset) {
        return "Reset time unknown";
    }
    const double d = *reset - now;
    if (std::isnan(d)) {
        return kUnknown;
    }
    if (d <= 0) {
        return "Resetting now";
    }
    if (d < 86400) {
        return "Resets in " + durationText(d);
    }
    // A weekday a week or more away names the wrong day: a month-long window says its date.
    const auto clock = localClock(*reset, true, d >= kDaysByDate * 86400);
    return clock ? "Resets " + *clock : kUnknown;
}

std::string clockText(double when, double now) {
    const double ahead = when - now;
    return localClock(when, !(ahead > -86400 && ahead < 86400)).value_or(kUnknown);
}

std::string momentText(double when, double now) {
    const double back = now - when;
    if (back < 6 * 86400) {
        return clockText(when, now);
    }
    const auto date = localClock(when, false, true);
    const auto clock = localClock(when, false);
    return date && clock ? *date + " " + *clock : kUnknown;
}

std::string dayText(double when, bool byDate) {
    if (byDate) {
        return localClock(when, false, true).value_or(kUnknown);
    }
    // The weekday alone: the clock form with the day, cut at its space.
    const auto clock = localClock(when, true);
    return clock ? clock->substr(0, clock->find(' ')) : kUnknown;
}

std::string agoText(std::optional<double> timestamp, double now) {
    if (!timestamp) {
        return "not yet";
    }
    const auto s = truncated(now - *timestamp);
    if (!s) {
        return kUnknown;
    }
    if (*s < 5) {
        return "just now";
    }
    if (*s > 59) {
        return std::to_string(*s / 60) + " min ago";
    }
    return std::to_string(*s) + " s ago";
}

}  // namespace nuvro::app
