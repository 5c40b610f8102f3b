// What a snapshot offers the history, and when a figure is written.
#include "history/history_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nuvro::history {
namespace {

// Covers the three decisions that come before a write, with no database involved: rowsOf turns a
// snapshot into rows, isDue says whether a row is worth writing next to the last one written, and
// isPruneDue says whether old rows should go. All three take the current time as an argument, so
// the tests use fixed times and need no clock.
constexpr double kNow = 1'750'000'000;

model::UsageWindow window(std::optional<double> pct, std::optional<double> reset, double observed,
                          model::Origin origin = model::Origin::live) {
    return model::UsageWindow{.pct = pct, .reset = reset, .observed = observed, .origin = origin};
}

TEST(RowsOf, TakesEachWindowWithAPercentageAsItWasRead) {
    model::UsageSnapshot snapshot;
    // The inputs carry fractions and gaps. The five-hour reading at kNow - 30.4 is cut down to
    // 1'749'999'969 and its reset loses the .7. Opus has a reset of 0, which stands for unknown
    // and becomes an empty value. Sonnet is marked inactive and is kept all the same.
    snapshot.claude = model::ProviderUsage{
        .five = window(42.5, kNow + 3600.7, kNow - 30.4),
        .week = window(17, std::nullopt, 0),
        .scoped = {{.name = "Sonnet", .pct = 63, .reset = 1'750'300'000, .active = false},
                   {.name = "Opus", .pct = 5, .reset = 0}},
        .observed = kNow - 60,
    };
    // The week figure has another origin than the rest, and the row must carry that origin as its
    // source text.
    snapshot.openai = model::ProviderUsage{
        .five = window(std::nullopt, kNow + 100, kNow),
        .week = window(88, kNow + 86'400, kNow - 600, model::Origin::codexLogs),
    };

    // The order counts as well: Claude before OpenAI, and within a provider five, week, then the
    // scoped windows as they were listed.
    const std::vector<HistoryRow> expected{
        {model::Provider::claude, "five", 1'749'999'969, 42.5, 1'750'003'600, "live"},
        // Without its own time the window takes the provider's.
        {model::Provider::claude, "week", 1'749'999'940, 17, std::nullopt, "live"},
        {model::Provider::claude, "scoped:Sonnet", 1'749'999'940, 63, 1'750'300'000, "live"},
        {model::Provider::claude, "scoped:Opus", 1'749'999'940, 5, std::nullopt, "live"},
        // OpenAI's 5-hour window has no percentage: nothing to keep.
        {model::Provider::openai, "week", 1'749'999'400, 88, 1'750'086'400, "codex-logs"},
    };
    EXPECT_EQ(rowsOf(snapshot, kNow), expected);
}

TEST(RowsOf, LeavesOutWindowsWhoseResetPassedAndFiguresNoNumberMeans) {
    model::UsageSnapshot snapshot;
    // Each window fails for a reason of its own: the five-hour and Sonnet resets lie before kNow,
    // and the week's percentage is NaN although its reset is still ahead.
    snapshot.claude = model::ProviderUsage{
        .five = window(90, kNow - 1, kNow - 3600),  // reset passed: its 0 is worked out
        .week = window(std::numeric_limits<double>::quiet_NaN(), kNow + 10, kNow),
        .scoped = {{.name = "Sonnet", .pct = 40, .reset = 1'749'999'000}},  // passed too
        .observed = kNow,
    };
    EXPECT_TRUE(rowsOf(snapshot, kNow).empty());
    // Nothing at all without a provider, and a missing time falls back to now.
    EXPECT_TRUE(rowsOf(model::UsageSnapshot{}, kNow).empty());
    // Neither the window nor the provider has a time, so the fallback goes window, provider, now.
    model::UsageSnapshot timeless;
    timeless.openai = model::ProviderUsage{.five = window(3, std::nullopt, 0)};
    ASSERT_EQ(rowsOf(timeless, kNow).size(), 1u);
    EXPECT_EQ(rowsOf(timeless, kNow)[0].observed, 1'750'000'000);
}

TEST(IsDue, WritesChangesAtOnceAndAnUnchangedFigureEveryQuarterHour) {
    // Here observed is when the source read the figure and at is when the row was written. They
    // start equal, and the cases below move them apart.
    const LastWritten last{
        .percent = 40, .reset = 1'750'018'000, .observed = 1'750'000'000, .at = kNow};
    struct Case {
        const char* name;
        double percent;
        std::optional<std::int64_t> reset;
        std::int64_t observed;
        double now;
        bool due;
    };
    // A case is due for a changed percentage, a reset more than 60 s away from the last one, or a
    // new reading at least 900 s after the last write. With an unchanged figure, 899 s is too
    // early and 900 s is enough. An hour is still not enough if observed has not moved, since that
    // would store the same reading again. A clock behind the last write makes the row due, or
    // writing could stall until the clock caught up.
    const Case cases[] = {
        {"a new percentage, a moment later", 40.1, 1'750'018'000, 1'750'000'015, kNow + 15, true},
        {"a new percentage of the same reading", 41, 1'750'018'000, 1'750'000'000, kNow + 15, true},
        {"the reset moved to the next window", 40, 1'750'036'000, 1'750'000'015, kNow + 15, true},
        {"the reset now unknown", 40, std::nullopt, 1'750'000'015, kNow + 15, true},
        {"the reset a minute off: the same", 40, 1'750'018'060, 1'750'000'015, kNow + 15, false},
        {"the reset a minute and a second off", 40, 1'750'018'061, 1'750'000'015, kNow + 15, true},
        {"unchanged, read again, 14:59 later", 40, 1'750'018'000, 1'750'000'899, kNow + 899, false},
        {"unchanged, read again, 15:00 later", 40, 1'750'018'000, 1'750'000'900, kNow + 900, true},
        {"unchanged, not read again since, an hour later", 40, 1'750'018'000, 1'750'000'000,
         kNow + 3600, false},
        {"unchanged, the clock went back", 40, 1'750'018'000, 1'750'000'010, kNow - 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HistoryRow row{
            model::Provider::claude, "five", c.observed, c.percent, c.reset, "live"};
        EXPECT_EQ(isDue(last, row, c.now), c.due);
    }
    // With nothing written yet there is nothing to compare with, so even an empty row is due.
    EXPECT_TRUE(isDue(std::nullopt, HistoryRow{}, kNow)) << "the first figure of a run";
}

TEST(IsPruneDue, OnceADayAndAgainWhenTheClockWentBack) {
    struct Case {
        double prunedAt;
        double now;
        bool due;
    };
    // A time of 0 means never pruned. The limit is inclusive: 86'399 s after the last pruning is
    // too early and 86'400 s is due.
    const Case cases[] = {
        {0, kNow, true},
        {kNow, kNow + 86'399, false},
        {kNow, kNow + 86'400, true},
        {kNow, kNow - 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPruneDue(c.prunedAt, c.now), c.due) << c.prunedAt << " " << c.now;
    }
}

}  // namespace
}  // namespace nuvro::history
