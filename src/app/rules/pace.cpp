/*
 * Projects whether a usage window fills up before it resets and words the answer for display.
 * paceOf sets the share used against the share of time gone, then fits a line through the recent
 * readings to get a rate. paceText turns that result into one line, in which a coming limit
 * outranks the comparison with an even pace. Nothing is kept between calls, and the current time
 * comes in as an argument.
 */
#include "app/rules/pace.h"

#include "app/rules/format.h"

#include <algorithm>
#include <cmath>

namespace nuvro::app {
namespace {

constexpr double kHour = 3600;
// A figure that drops by more than this is a reset or a correction: the rate starts after it.
constexpr double kFall = 1;
// Within this many points an even pace is just that.
constexpr double kEven = 1;

// The least-squares slope of pct over time, percent per second.
std::optional<double> slope(const std::vector<PaceReading>& readings) {
    double meanT = 0;
    double meanP = 0;
    for (const auto& r : readings) {
        meanT += r.at;
        meanP += r.pct;
    }
    meanT /= static_cast<double>(readings.size());
    meanP /= static_cast<double>(readings.size());
    double num = 0;
    double den = 0;
    for (const auto& r : readings) {
        // Offsets from the mean keep the products small; squares of raw epoch seconds, above 1e18,
        // would lose digits in a double.
        num += (r.at - meanT) * (r.pct - meanP);
        den += (r.at - meanT) * (r.at - meanT);
    }
    // Zero when all readings share one time, or when there are none: no slope exists then.
    if (!(den > 0)) {
        return std::nullopt;
    }
    return num / den;
}

}  // namespace

std::optional<Pace> paceOf(const model::UsageWindow& window, double length,
                           const std::vector<PaceReading>& readings, double now) {
    if (!window.pct || !window.reset || !(length > 0) || *window.reset <= now ||
        *window.pct >= 100 || !std::isfinite(*window.pct)) {
        return std::nullopt;
    }
    const double start = *window.reset - length;
    Pace pace;
    pace.elapsed = std::clamp((now - start) / length, 0.0, 1.0);
    // With 7200 s of an 18000 s window gone, elapsed is 0.4, so 52 % used gives ahead = 12.
    if (pace.elapsed >= kPaceEarliest) {
        pace.ahead = *window.pct - pace.elapsed * 100;
    }

    std::vector<PaceReading> recent;
    for (const auto& r : readings) {
        if (r.at > start && r.at >= now - kPaceSpan && r.at <= now && std::isfinite(r.pct)) {
            recent.push_back(r);
        }
    }
    std::sort(recent.begin(), recent.end(),
              [](const PaceReading& a, const PaceReading& b) { return a.at < b.at; });
    // Needs the time order from the sort. For 40, 42, 5, 7 the fall at i = 2 drops the first two;
    // i = 0 then becomes 1, so the scan restarts on what is left.
    for (std::size_t i = 1; i < recent.size(); ++i) {
        if (recent[i].pct < recent[i - 1].pct - kFall) {
            recent.erase(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(i));
            i = 0;
        }
    }
    if (recent.size() < kPaceReadings || recent.back().at - recent.front().at < kPaceShortest) {
        return pace;
    }
    const auto perSecond = slope(recent);
    if (!perSecond) {
        return pace;
    }
    pace.rate = *perSecond * kHour;
    if (*perSecond > 0) {
        // At 60 % used and 0.005 % per second (18 % per hour), the limit is 40 / 0.005 = 8000 s
        // away.
        const double at = now + (100 - *window.pct) / *perSecond;
        if (at < *window.reset) {
            pace.limitAt = at;
            return pace;
        }
    }
    pace.lastsToReset = true;
    return pace;
}

std::string paceText(const std::optional<Pace>& pace, double now) {
    if (!pace) {
        return {};
    }
    if (pace->limitAt) {
        return "At this pace: limit in " + durationText(*pace->limitAt - now);
    }
    if (pace->ahead) {
        const long long points = std::llround(std::fabs(std::clamp(*pace->ahead, -1e6, 1e6)));
        // Tests the unrounded figure, so 0.8 counts as even although it rounds to 1.
        if (std::fabs(*pace->ahead) < kEven) {
            return pace->lastsToReset ? "On an even pace \u00b7 lasts to the reset"
                                      : "On an even pace";
        }
        return std::to_string(points) +
               (*pace->ahead > 0 ? " % ahead of an even pace" : " % under an even pace");
    }
    return pace->lastsToReset ? "Lasts to the reset" : std::string();
}

}  // namespace nuvro::app
