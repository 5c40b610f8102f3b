// The past a demo run's history starts with.
#include "app/demo/demo_history.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace nuvro::app {
namespace {

// Builds the demo past for one fixed time, twice, to prove that the same time gives the same rows.
// The rows are then grouped by provider and window, because the rules about rising and resetting
// hold only inside one series. Each series is walked in the order in which the rows came, so the
// test also rests on demoPast giving them oldest first.
TEST(DemoPast, AWeekOfQuarterHoursForEveryWindowThatRisesAndResetsAsWindowsDo) {
    constexpr double kNow = 1'750'000'123.5;
    const auto rows = demoPast(kNow);
    EXPECT_EQ(rows, demoPast(kNow));

    std::map<std::pair<model::Provider, std::string>, std::vector<history::HistoryRow>> windows;
    for (const auto& row : rows) {
        windows[{row.provider, row.window}].push_back(row);
        EXPECT_EQ(row.source, "demo");
        EXPECT_GE(row.percent, 0);
        EXPECT_LE(row.percent, 100);
        // Times sit on whole quarter hours of the epoch, not at offsets from kNow, whose odd 123.5
        // seconds would show the difference.
        EXPECT_EQ(row.observed % 900, 0);
        EXPECT_LT(row.observed, kNow);
        EXPECT_GE(row.observed, kNow - 7 * 86'400);
    }
    const std::set<std::pair<model::Provider, std::string>> expected{
        {model::Provider::claude, "five"},          {model::Provider::claude, "week"},
        {model::Provider::claude, "scoped:Sonnet"}, {model::Provider::openai, "five"},
        {model::Provider::openai, "week"},
    };
    ASSERT_EQ(windows.size(), expected.size());
    int limits = 0;
    for (const auto& [key, series] : windows) {
        EXPECT_TRUE(expected.count(key)) << key.second;
        // Seven days of 96 quarter hours make 672 rows in each series, without gaps.
        EXPECT_EQ(series.size(), 7u * 96) << key.second;
        for (std::size_t i = 1; i < series.size(); ++i) {
            // Within one window (the same reset) a figure never falls.
            if (series[i].reset == series[i - 1].reset) {
                EXPECT_GE(series[i].percent, series[i - 1].percent) << key.second << " " << i;
            } else {
                EXPECT_GT(*series[i].reset, *series[i - 1].reset);
            }
            limits += key.second == "five" && series[i].percent == 100 ? 1 : 0;
        }
    }
    EXPECT_GT(limits, 0) << "no 5-hour window of the week reached its limit";
}

}  // namespace
}  // namespace nuvro::app
