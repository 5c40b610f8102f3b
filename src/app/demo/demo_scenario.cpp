#include "app/demo/demo_scenario.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace nuvro::app {
namespace {

constexpr double kDay = 86400;
// When, in a provider's own cycle time, its 5-hour window resets.
constexpr double kResetAt = 200;
// The 5-hour figure up to the reset, (seconds, percent), straight lines between.
constexpr std::array<std::pair<double, double>, 6> kFiveRise{
    {{0, 12}, {60, 58}, {95, 80}, {135, 93}, {165, 100}, {kResetAt, 100}}};
constexpr double kAfterReset = 4;
// The device: on its battery for the first half, then on the cable until full.
constexpr double kPlugAt = 120;
constexpr double kNapFrom = 180;
constexpr double kNapTo = 210;

double cycleTime(double seconds) {
    double t = std::fmod(seconds, kDemoCycle);
    return t < 0 ? t + kDemoCycle : t;
}

double between(double from, double to, double share) {
    return from + (to - from) * share;
}

double fivePercent(double t) {
    if (t >= kResetAt) {
        return between(kAfterReset, kFiveRise.front().second,
                       (t - kResetAt) / (kDemoCycle - kResetAt));
    }
    for (std::size_t i = 1; i < kFiveRise.size(); ++i) {
        const auto& [t1, p1] = kFiveRise[i];
        if (t <= t1) {
            const auto& [t0, p0] = kFiveRise[i - 1];
            return between(p0, p1, (t - t0) / (t1 - t0));
        }
    }
    return kFiveRise.back().second;
}

// Whole tenths: what a real source reports, and stable texts for the eye.
double tenths(double value) {
    return std::round(value * 10) / 10;
}

// The weekly windows reset 3.5 days after the story began, then every week: the same time on
// every moment of one run, and always ahead.
double weekReset(double storyStart, double wallNow) {
    const double first = std::floor(storyStart) + 3.5 * kDay;
    const double weeks = std::ceil(std::max(0.0, wallNow - first) / (7 * kDay));
    return first + weeks * 7 * kDay;
}

struct Story {
    double phase;  // where this provider's cycle starts, seconds into the demo's
    double weekFrom;
    double weekTo;
    const char* plan;
};

model::ProviderUsage providerAt(const Story& story, double seconds, double wallNow) {
    const double t = cycleTime(seconds + story.phase);
    model::ProviderUsage usage;
    usage.five.pct = tenths(fivePercent(t));
    usage.five.reset = wallNow + (t < kResetAt ? kResetAt - t : kDemoCycle + kResetAt - t);
    usage.week.pct = tenths(between(story.weekFrom, story.weekTo, t / kDemoCycle));
    usage.week.reset = weekReset(wallNow - seconds, wallNow);
    usage.plan = story.plan;
    usage.source = std::string(kDemoSource);
    usage.observed = wallNow;
    for (auto* window : {&usage.five, &usage.week}) {
        window->observed = wallNow;
        window->origin = model::Origin::demo;
    }
    return usage;
}

}  // namespace

DemoMoment demoMoment(double seconds, double wallNow) {
    const double t = cycleTime(seconds);
    DemoMoment moment;
    moment.usage.claude = providerAt(Story{0, 31, 47, "max"}, seconds, wallNow);
    moment.usage.claude->scoped.push_back(
        model::ScopedLimit{"Sonnet", tenths(between(18, 26, t / kDemoCycle)),
                           static_cast<std::int64_t>(*moment.usage.claude->week.reset), true});
    moment.usage.openai = providerAt(Story{kDemoCycle / 2, 52, 71, "plus"}, seconds, wallNow);
    // Codex sessions: one at work, then done, then idle, then none.
    constexpr std::array<const char*, 4> kSessions{"w", "wt", "ti", ""};
    moment.usage.sessions = kSessions[static_cast<std::size_t>(t / (kDemoCycle / 4)) % 4];

    DemoDeviceState& device = moment.device;
    if (t < kPlugAt) {
        device.batteryPct = tenths(between(64, 41, t / kPlugAt));
        device.hours = tenths(device.batteryPct / 10);
    } else {
        device.batteryPct = std::min(100.0, tenths(between(41, 100, (t - kPlugAt) / 100)));
        device.charging = device.batteryPct < 100;
        device.hours = tenths((100 - device.batteryPct) / 40);
    }
    device.asleep = t >= kNapFrom && t < kNapTo;
    return moment;
}

}  // namespace nuvro::app
