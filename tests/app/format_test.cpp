/*
 * Pins how percentages, durations and moments become short texts, including the exact second at
 * which one form gives way to the next. Each function takes the current time as an argument where
 * it needs one, so the tests depend on no real clock. Tests that print a local hour or day first
 * fix the time zone with ScopedTimeZone. Numbers that cannot be shown, such as NaN or 1e300, turn
 * into a dash.
 */
#include "app/rules/format.h"

#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

namespace nuvro::app {
namespace {

TEST(PercentText, RoundsHalfAwayFromZero) {
    // Halves move away from zero on both sides: 74.5 gives 75 and -0.5 gives -1. Figures above 100
    // are not clamped.
    const std::pair<std::optional<double>, const char*> cases[] = {
        {std::nullopt, "--"}, {0.0, "0%"},
        {7.4, "7%"},          {74.5, "75%"},
        {99.5, "100%"},       {-0.5, "-1%"},
        {120.2, "120%"},      {std::nan(""), "--"},
        {1e300, "--"},        {std::numeric_limits<double>::infinity(), "--"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(percentText(in), out) << (in ? std::to_string(*in) : "none");
    }
}

TEST(DurationText, MinutesThenHours) {
    // Seconds are cut off, so 119 is one minute, but anything below a minute still reads 1m. There
    // is no day unit: 86461 seconds read 24h 01m.
    const std::pair<double, const char*> cases[] = {
        {30, "1m"},       {119, "1m"},        {3540, "59m"},        {3599, "59m"}, {3600, "1h 00m"},
        {7500, "2h 05m"}, {86461, "24h 01m"}, {std::nan(""), "--"}, {1e300, "--"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(durationText(in), out) << in;
    }
}

TEST(ResetText, Forms) {
    // The optional lets the first zone end before the second one begins within the same test.
    std::optional<testing::ScopedTimeZone> zone;
    zone.emplace("UTC");
    const double now = 1'735'689'600;  // Wed 2025-01-01 00:00 UTC
    EXPECT_EQ(resetText(std::nullopt, now), "Reset time unknown");
    EXPECT_EQ(resetText(now, now), "Resetting now");
    EXPECT_EQ(resetText(now - 5, now), "Resetting now");
    EXPECT_EQ(resetText(now + 720, now), "Resets in 12m");
    EXPECT_EQ(resetText(now + 7500, now), "Resets in 2h 05m");
    EXPECT_EQ(resetText(now + 86399, now), "Resets in 23h 59m");
    // One second earlier the text still counts down; from a full day on it names the weekday.
    EXPECT_EQ(resetText(now + 86400, now), "Resets Thu 0:00");
    EXPECT_EQ(resetText(now + 6 * 86400 + 9 * 3600, now), "Resets Tue 9:00");
    // A week or more ahead (a month-long window) the weekday would name the wrong week.
    EXPECT_EQ(resetText(now + 7 * 86400, now), "Resets Jan 8");
    EXPECT_EQ(resetText(now + 24 * 86400, now), "Resets Jan 25");
    EXPECT_EQ(resetText(std::nan(""), now), "--");
    EXPECT_EQ(resetText(1e300, now), "--");
    // The local time zone decides the hour.
    zone.reset();
    zone.emplace("Asia/Tokyo");
    EXPECT_EQ(resetText(now + 86400, now), "Resets Thu 9:00");
}

TEST(MomentText, TheTimeThenTheWeekdayThenTheDate) {
    testing::ScopedTimeZone zone("UTC");
    const double now = 1'735'732'800;  // Wed 2025-01-01 12:00 UTC
    // 5.9 days are 5 days, 21 hours and 36 minutes, which leads from Wednesday 12:00 back to
    // Thursday 14:24.
    const std::pair<double, const char*> cases[] = {
        {now, "12:00"},
        {now - 3 * 3600 - 25 * 60, "8:35"},
        {now - 86399, "12:00"},
        {now - 86400, "Tue 12:00"},
        {now - 5.9 * 86400, "Thu 14:24"},
        // A weekday from 6 days back could be read as this week's.
        {now - 6 * 86400, "Dec 26 12:00"},
        {now - 29 * 86400 - 60, "Dec 3 11:59"},
        {std::nan(""), "--"},
    };
    for (const auto& [when, text] : cases) {
        EXPECT_EQ(momentText(when, now), text) << now - when;
    }
    EXPECT_EQ(dayText(now, false), "Wed");
    EXPECT_EQ(dayText(now - 86400, true), "Dec 31");
    EXPECT_EQ(dayText(std::nan(""), true), "--");
}

TEST(AgoText, Forms) {
    const double now = 1'735'689'600;
    // Less than five seconds, or a time ahead of the clock, reads as just now.
    const std::pair<std::optional<double>, const char*> cases[] = {
        {std::nullopt, "not yet"}, {now - 4.9, "just now"}, {now + 30, "just now"},
        {now - 5, "5 s ago"},      {now - 59, "59 s ago"},  {now - 60, "1 min ago"},
        {now - 185, "3 min ago"},  {std::nan(""), "--"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(agoText(in, now), out);
    }
}

}  // namespace
}  // namespace nuvro::app
