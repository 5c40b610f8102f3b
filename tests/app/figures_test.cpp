// Which window binds, what windows are called, and how old figures are.
#include "app/rules/figures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvro::app {
namespace {

using model::Origin;
using model::ProviderUsage;
using model::ScopedLimit;
using model::UsageWindow;

// A fixed clock, in seconds, handed to the rules as an argument so that ages and resets come out
// the same on each run.
constexpr double kNow = 1'750'000'000;
constexpr double kHour = 3600;

// The expected percentage counts only when a window is expected; for a case where nothing binds it
// keeps its default and is not compared.
struct BindingCase {
    const char* name;
    UsageWindow five;
    UsageWindow week;
    std::vector<ScopedLimit> scoped;
    // What binds: absent for none.
    std::optional<std::string> window;
    double pct = 0;
};

TEST(BindingWindow, TheHighestFigureBindsTiesGoToTheSoonestReset) {
    const auto at = [](double pct, std::optional<double> reset) {
        return UsageWindow{.pct = pct, .reset = reset};
    };
    // Scoped limits hold their reset as whole seconds, hence the cast, while the two account
    // windows take an optional double.
    const auto in = [](double hours) { return static_cast<std::int64_t>(kNow + hours * kHour); };
    // The figures are compared as they stand at kNow. A week at 95 whose reset passed a minute ago
    // counts as 0, so a 5-hour window at 30 binds. In the three-way tie at 50 the resets lie 4, 2
    // and 1 hours ahead, so the model limit wins. The last case has a reset of 0 and still reads
    // 12, so 0 means that no reset is known, not one long past.
    const BindingCase cases[] = {
        {"nothing known", {}, {}, {}, std::nullopt},
        {"the 5-hour window above the week",
         at(60, kNow + kHour),
         at(40, kNow + 50 * kHour),
         {},
         "5-hour session",
         60},
        {"the week above the 5-hour window",
         at(10, kNow + kHour),
         at(80, kNow + 50 * kHour),
         {},
         "This week",
         80},
        {"an active model limit at the limit over a calm account",
         at(20, kNow + kHour),
         at(40, kNow + 50 * kHour),
         {{"Sonnet", 100, in(30), true}},
         "Sonnet",
         100},
        {"an inactive model limit never binds",
         at(20, kNow + kHour),
         at(40, kNow + 50 * kHour),
         {{"Sonnet", 100, in(30), false}},
         "This week",
         40},
        {"a tie goes to the soonest reset",
         at(50, kNow + 4 * kHour),
         at(50, kNow + 2 * kHour),
         {{"Opus", 50, in(1), true}},
         "Opus",
         50},
        {"a tie with a window without reset goes to the one that has one",
         at(50, std::nullopt),
         at(50, kNow + 9 * kHour),
         {},
         "This week",
         50},
        {"a tie without resets goes to the earlier window",
         at(50, std::nullopt),
         at(50, std::nullopt),
         {},
         "5-hour session",
         50},
        {"a week whose reset passed reads 0",
         at(30, kNow + kHour),
         at(95, kNow - 60),
         {},
         "5-hour session",
         30},
        {"a model limit whose reset passed reads 0",
         at(30, kNow + kHour),
         at(35, kNow + 9 * kHour),
         {{"Sonnet", 100, in(-1), true}},
         "This week",
         35},
        {"every reset passed: the windows read 0, the first binds",
         at(70, kNow - 1),
         at(95, kNow - 1),
         {},
         "5-hour session",
         0},
        {"only a model limit", {}, {}, {{"Opus", 12, 0, true}}, "Opus", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderUsage usage;
        usage.five = c.five;
        usage.week = c.week;
        usage.scoped = c.scoped;
        const auto binding = bindingWindow(usage, kNow);
        // Ends the whole test on a mismatch, so the expected name dereferenced below has a value
        // whenever a binding was found.
        ASSERT_EQ(binding.has_value(), c.window.has_value());
        if (binding) {
            EXPECT_EQ(binding->name, *c.window);
            EXPECT_EQ(binding->window.pct, c.pct);
        }
        // The level must come from the same window that binds, so it is derived here from the
        // expected percentage and not listed per case.
        EXPECT_EQ(usageLevel(usage, kNow), binding ? levelOf(c.pct) : Level::unknown);
    }
    EXPECT_EQ(usageLevel(std::nullopt, kNow), Level::unknown);
}

TEST(WindowName, ByLength) {
    // Lengths from 29 to 31 days count as a month, while 28 and 32 are named by their days.
    // Otherwise the largest unit that fits evenly is used: 90 minutes is not a whole number of
    // hours and stays in minutes. Ten seconds is raised to one minute so that no window is called
    // zero long.
    const std::pair<double, const char*> cases[] = {
        {5 * kHour, "5-hour session"},
        {7 * 24 * kHour, "This week"},
        {43'200 * 60.0, "This month"},  // a 30-day allowance in minutes
        {29 * 24 * kHour, "This month"},
        {31 * 24 * kHour, "This month"},
        {32 * 24 * kHour, "32-day window"},
        {28 * 24 * kHour, "28-day window"},
        {3 * 24 * kHour, "3-day window"},
        {24 * kHour, "1-day window"},
        {8 * kHour, "8-hour window"},
        {90 * 60.0, "90-minute window"},
        {10, "1-minute window"},
    };
    for (const auto& [length, name] : cases) {
        EXPECT_EQ(windowName(length), name) << length;
    }
    EXPECT_EQ(windowTag(5 * kHour), "");
    EXPECT_EQ(windowTag(7 * 24 * kHour), "wk");
    EXPECT_EQ(windowTag(30 * 24 * kHour), "mo");
    EXPECT_EQ(windowTag(3 * 24 * kHour), "3d");
    // Without a length from the source, the slot says how long the window is.
    EXPECT_EQ(windowLength(WindowSlot::five, {}), 5 * kHour);
    EXPECT_EQ(windowLength(WindowSlot::week, {}), 7 * 24 * kHour);
    EXPECT_EQ(windowLength(WindowSlot::week, {.length = 2'592'000}), 2'592'000);
    // A negative length is ignored like an absent one, and the slot's seven days apply.
    EXPECT_EQ(windowLength(WindowSlot::week, {.length = -1}), 7 * 24 * kHour);
}

TEST(ShownWindows, ALongWindowIsNamedByItsLength) {
    ProviderUsage openai;
    // 43,200 minutes are 2,592,000 seconds, or 30 days. The name follows that length, but the
    // window keeps its week slot, so code that looks up by slot still finds it. The 5-hour window
    // has no figure and is left out, hence a single entry.
    openai.week = {.pct = 12, .reset = kNow + 24 * 24 * kHour, .length = 43'200 * 60.0};
    const auto shown = shownWindows(openai, kNow);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].name, "This month");
    EXPECT_EQ(shown[0].slot, WindowSlot::week);
}

TEST(Freshness, FallbacksAndOldLiveFiguresAreStale) {
    // A live figure goes stale after 240 seconds, with exactly 240 still fresh. A fallback is
    // stale at any age, even at 60 seconds. The whole usage is stale when no fresh window remains,
    // so a live week keeps it fresh although the text still names the fallback beside it. Text and
    // flag can therefore differ, and a caller must not derive one from the other. Demo figures do
    // not count as a fallback, and a live figure without a time is not held to be old.
    const struct {
        const char* name;
        UsageWindow five;
        UsageWindow week;
        bool stale;
        const char* text;
    } cases[] = {
        {"live and new",
         {.pct = 1, .observed = kNow - 30},
         {.pct = 2, .observed = kNow - 30},
         false,
         ""},
        {"live, exactly two polls old", {.pct = 1, .observed = kNow - 240}, {}, false, ""},
        {"live, older than two polls",
         {.pct = 1, .observed = kNow - 3 * kHour - 5},
         {},
         true,
         "Last read 3 h ago"},
        {"from Codex logs",
         {.pct = 1, .observed = kNow - 14 * 60, .origin = Origin::codexLogs},
         {.pct = 2, .observed = kNow - 14 * 60, .origin = Origin::codexLogs},
         true,
         "From Codex logs \u00b7 14 min ago"},
        {"the desktop history's 5-hour figure beside a live week",
         {.pct = 1, .observed = kNow - 100, .origin = Origin::claudeApp},
         {.pct = 2, .observed = kNow - 10},
         false,
         "From Claude desktop history \u00b7 1 min ago"},
        {"a fallback's figure outranks an older live one",
         {.pct = 1, .observed = kNow - 600},
         {.pct = 2, .observed = kNow - 60, .origin = Origin::claudeApp},
         true,
         "From Claude desktop history \u00b7 1 min ago"},
        {"a fallback without a time",
         {.pct = 1, .origin = Origin::codexLogs},
         {},
         true,
         "From Codex logs"},
        {"no time recorded, live", {.pct = 1}, {}, false, ""},
        {"the demo is fresh", {.pct = 1, .observed = kNow, .origin = Origin::demo}, {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderUsage usage;
        usage.five = c.five;
        usage.week = c.week;
        EXPECT_EQ(allStale(usage, kNow), c.stale);
        EXPECT_EQ(freshnessText(usage, kNow), c.text);
    }
    // Usage without any figure is not stale, because there is nothing that could be out of date.
    EXPECT_FALSE(allStale(ProviderUsage{}, kNow));
    EXPECT_EQ(ageText(59), "just now");
    // Ages round down: 3599 seconds are 59 minutes, not an hour. Hours run on past a day, to at
    // least 47, before days take over.
    EXPECT_EQ(ageText(3599), "59 min ago");
    EXPECT_EQ(ageText(47 * kHour), "47 h ago");
    EXPECT_EQ(ageText(50 * kHour), "2 days ago");
}

TEST(WindowResetText, SaysAResetPassedUnseen) {
    // The passed reset moves out of the reset field and the figure drops to 0, yet the window
    // still remembers the time, because the text below can name it.
    const UsageWindow passed = model::windowAt({.pct = 80, .reset = kNow - 60}, kNow);
    EXPECT_EQ(passed.pct, 0.0);
    EXPECT_FALSE(passed.reset);
    const std::string text = windowResetText(passed, kNow);
    // Checks for the prefix at position 0. The time after it is left unchecked, since this test
    // sets no time zone.
    EXPECT_EQ(text.rfind("reset at ", 0), 0u) << text;
    EXPECT_NE(text.find(", waiting for a new reading"), std::string::npos) << text;
    // Applying it again changes nothing; a window without a figure stays without one.
    EXPECT_EQ(model::windowAt(passed, kNow + kHour), passed);
    EXPECT_FALSE(model::windowAt({.reset = kNow - 60}, kNow).pct);
    EXPECT_EQ(windowResetText({.pct = 5, .reset = kNow + 7500}, kNow), "Resets in 2h 05m");
}

}  // namespace
}  // namespace nuvro::app
