/*
 * Turns percentages, durations and timestamps into short English texts. Doubles pass through one
 * range check before they become integers, so a value that does not fit gives "--" instead of an
 * undefined cast. Callers supply the current time; only the weekday form of a reset depends on the
 * local time zone.
 */
#include "app/format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace nuvro::app {
namespace {

constexpr const char* kUnknown = "--";

// Truncates toward zero; absent when the value is not finite or leaves the 64-bit range.
std::optional<std::int64_t> truncated(double value) {
    // The upper bound is 2^63, which no longer fits, hence >=. The lower bound, -2^63, does fit
    // and is let through.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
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
    // 5430 s is 90 whole minutes, giving "1h 30m"; 3599 s stays at "59m".
    if (*minutes > 59) {
        char text[48];
        std::snprintf(text, sizeof text, "%lldh %02lldm", static_cast<long long>(*minutes / 60),
                      static_cast<long long>(*minutes % 60));
        return text;
    }
    // Anything under a minute, negative values included, shows as "1m".
    return std::to_string(*minutes < 1 ? 1 : *minutes) + "m";
}

std::string resetText(std::optional<double> reset, double now) {
    if (!reset) {
        return "Reset time unknown";
    }
    const double d = *reset - now;
    // NaN fails both comparisons below, so a NaN `now` would otherwise end up printing a weekday.
    if (std::isnan(d)) {
        return kUnknown;
    }
    if (d <= 0) {
        return "Resetting now";
    }
    if (d < 86400) {
        return "Resets in " + durationText(d);
    }
    const auto when = truncated(std::floor(*reset));
    if (!when) {
        return kUnknown;
    }
    const std::time_t t = static_cast<std::time_t>(*when);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return kUnknown;
    }
    // Fixed English names: the text must not follow the user's language.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char text[48];
    std::snprintf(text, sizeof text, "Resets %s %d:%02d", kDays[local.tm_wday % 7], local.tm_hour,
                  local.tm_min);
    return text;
}

std::string agoText(std::optional<double> timestamp, double now) {
    if (!timestamp) {
        return "not yet";
    }
    const auto s = truncated(now - *timestamp);
    if (!s) {
        return kUnknown;
    }
    // A timestamp ahead of `now` gives a negative age and also reads "just now".
    if (*s < 5) {
        return "just now";
    }
    // Minutes are never turned into hours: 7200 s reads "120 min ago".
    if (*s > 59) {
        return std::to_string(*s / 60) + " min ago";
    }
    return std::to_string(*s) + " s ago";
}

}  // namespace nuvro::app
