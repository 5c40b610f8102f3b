// Whether the current pace reaches a window's limit before it resets.
#include "app/rules/pace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvro::app {
namespace {

constexpr double kNow = 1'750'000'000;
constexpr double kMin = 60;
constexpr double kFive = 5 * 3600;

// Readings every 5 minutes over the last `minutes`, climbing `perHour` points an hour to `pct`.
std::vector<PaceReading> climbing(double pct, double perHour, int minutes) {
    std::vector<PaceReading> out;
    for (int m = minutes; m >= 0; m -= 5) {
        out.push_back({kNow - m * kMin, pct - perHour * m / 60.0});
    }
    return out;
}

TEST(Pace, ProjectsTheRecentRateAgainstTheReset) {
    struct Case {
        const char* name;
        double pct;
        double resetIn;  // seconds from now
        std::vector<PaceReading> readings;
        bool pace;                      // a pace at all
        std::optional<double> limitIn;  // seconds, when the limit comes first
        bool lasts;
        std::string text;
    };
    const Case cases[] = {
        {"steady climb reaches the limit first", 60, 3 * 3600, climbing(60, 20, 45), true, 2 * 3600,
         false, "At this pace: limit in 2h 00m"},
        {"a slower climb lasts to the reset", 60, 3 * 3600, climbing(60, 5, 45), true, std::nullopt,
         true, "20 % ahead of an even pace"},
        {"flat usage lasts", 30, 2 * 3600, climbing(30, 0, 60), true, std::nullopt, true,
         "30 % under an even pace"},
        {"too few readings: only the even pace", 70, 2.5 * 3600, climbing(70, 30, 10), true,
         std::nullopt, false, "20 % ahead of an even pace"},
        // The window began 20 minutes ago: the older readings are the last window's.
        {"readings from before the window began are left out", 10, kFive - 20 * kMin,
         climbing(10, 40, 60), true, std::nullopt, false, "3 % ahead of an even pace"},
        {"a figure that fell starts the fit over", 50, 2 * 3600,
         [] {
             // The old figure, then a fall and a steep climb.
             std::vector<PaceReading> r{
                 {kNow - 60 * kMin, 95}, {kNow - 50 * kMin, 95}, {kNow - 40 * kMin, 95}};
             for (auto& x : climbing(50, 40, 35)) {
                 r.push_back(x);
             }
             return r;
         }(),
         true, 1.25 * 3600, false, "At this pace: limit in 1h 15m"},
        {"a projection past the reset lasts", 80, 30 * kMin, climbing(80, 30, 40), true,
         std::nullopt, true, "10 % under an even pace"},
        {"at the limit there is nothing to project", 100, 3600, climbing(100, 10, 40), false,
         std::nullopt, false, ""},
        {"on an even pace", 40, 3 * 3600, climbing(40, 10, 30), true, std::nullopt, true,
         "On an even pace \u00b7 lasts to the reset"},
        {"too early for an even pace, but the rate is known", 8, kFive - 10 * kMin,
         [] {
             std::vector<PaceReading> r;
             for (int m = 0; m <= 3; ++m) {
                 r.push_back({kNow - m * kMin, 8.0 - m * 0.01});
             }
             return r;
         }(),
         true, std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const model::UsageWindow window{.pct = c.pct, .reset = kNow + c.resetIn};
        const auto pace = paceOf(window, kFive, c.readings, kNow);
        ASSERT_EQ(pace.has_value(), c.pace);
        EXPECT_EQ(paceText(pace, kNow), c.text);
        if (!pace) {
            continue;
        }
        EXPECT_EQ(pace->lastsToReset, c.lasts);
        ASSERT_EQ(pace->limitAt.has_value(), c.limitIn.has_value());
        if (c.limitIn) {
            EXPECT_NEAR(*pace->limitAt - kNow, *c.limitIn, 1);
        }
    }
}

TEST(Pace, JustAfterAResetSaysNothingOfAnEvenPace) {
    // Two minutes into a fresh 5-hour window: 3 % used is no news, whatever the share gone.
    const model::UsageWindow window{.pct = 3, .reset = kNow + kFive - 2 * kMin};
    const auto pace = paceOf(window, kFive, {}, kNow);
    ASSERT_TRUE(pace);
    EXPECT_FALSE(pace->ahead);
    EXPECT_EQ(paceText(pace, kNow), "");
    // No reset time, or one that has passed: no pace.
    EXPECT_FALSE(paceOf({.pct = 3}, kFive, {}, kNow));
    EXPECT_FALSE(paceOf({.pct = 3, .reset = kNow - 1}, kFive, {}, kNow));
    EXPECT_EQ(paceText(std::nullopt, kNow), "");
}

}  // namespace
}  // namespace nuvro::app
