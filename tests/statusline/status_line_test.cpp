#include "statusline/status_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace nuvro::statusline {
namespace {

constexpr double kReset = 1'785'689'400;  // 2026-08-02T16:50:00Z

TEST(StatusLineInput, ReadsTheRateLimitsOfTodaysObject) {
    const struct {
        const char* name;
        std::string input;
        std::optional<Figures> figures;
    } cases[] = {
        {"both windows, seconds",
         R"({"model":{"id":"x"},"rate_limits":{"five_hour":{"used_percentage":14.0,)"
         R"("resets_at":1785689400},"seven_day":{"used_percentage":3,"resets_at":1786273200}}})",
         Figures{{14.0, kReset}, {3.0, 1'786'273'200}}},
        {"a reset as an internet date-time",
         R"({"rate_limits":{"five_hour":{"used_percentage":41.6,)"
         R"("resets_at":"2026-08-02T16:50:00Z"}}})",
         Figures{{41.6, kReset}, {}}},
        {"a reset in milliseconds",
         R"({"rate_limits":{"five_hour":{"used_percentage":1,)"
         R"("resets_at":1785689400000}}})",
         Figures{{1.0, kReset}, {}}},
        {"no reset", R"({"rate_limits":{"seven_day":{"used_percentage":99}}})",
         Figures{{}, {99.0, std::nullopt}}},
        {"a session before its first reply", R"({"session_id":"s","cost":{}})", Figures{}},
        {"rate limits of another kind", R"({"rate_limits":[1,2]})", Figures{}},
        {"a percentage out of range or as text",
         R"({"rate_limits":{"five_hour":{"used_percentage":-1},)"
         R"("seven_day":{"used_percentage":"15"}}})",
         Figures{}},
        {"a reset out of range",
         R"({"rate_limits":{"five_hour":{"used_percentage":5,)"
         R"("resets_at":12}}})",
         Figures{{5.0, std::nullopt}, {}}},
        {"not an object", "[]", std::nullopt},
        {"cut short", R"({"rate_limits":{)", std::nullopt},
        {"nested beyond reason", std::string(100'000, '['), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseInput(c.input), c.figures);
    }
}

TEST(StatusLineText, ShowsWholePercentagesAndDashesForTheUnknown) {
    EXPECT_EQ(barText(Figures{{41.6, kReset}, {15.0, std::nullopt}}), "NUVRO 5h 42% \u00b7 wk 15%");
    EXPECT_EQ(barText(Figures{{0.4, std::nullopt}, {}}), "NUVRO 5h 0% \u00b7 wk --");
    EXPECT_EQ(barText(Figures{}), "NUVRO 5h -- \u00b7 wk --");
    EXPECT_EQ(barText(Figures{{}, {112.5, std::nullopt}}), "NUVRO 5h -- \u00b7 wk 113%");
}

TEST(FiguresRequest, GoesThereAndBackWithinTheChannelsLineLimit) {
    const Figures cases[] = {
        {{41.6, kReset}, {15.0, 1'786'273'200}},
        {{1000.0, 4'102'444'800}, {1000.0, 4'102'444'800}},
        {{0.0, std::nullopt}, {}},
        {{}, {7.25, kReset}},
    };
    for (const auto& figures : cases) {
        const std::string line = figuresRequest(figures);
        SCOPED_TRACE(line);
        EXPECT_LT(line.size(), 64u);
        auto expected = figures;
        for (Window* window : {&expected.five, &expected.week}) {
            if (window->pct) {
                window->pct = std::round(*window->pct * 10) / 10;
            }
        }
        EXPECT_EQ(parseFiguresRequest(line), expected);
    }
    EXPECT_EQ(figuresRequest(Figures{{41.6, kReset}, {}}), "claude-figures 41.6 1785689400 - -");
}

TEST(FiguresRequest, AnythingElseIsRefused) {
    for (const char* line : {
             "claude-figures - - - -",     // no figure
             "claude-figures 1 - 2",       // a field short
             "claude-figures 1 - 2 - 3",   // a field over
             "claude-figures 1001 - - -",  // out of range
             "claude-figures -1 - - -",    //
             "claude-figures 5 12 - -",    // a reset before 2020
             "claude-figures nan - - -",   //
             "claude-figures inf - - -",   //
             "claude-figures 5x - - -",    //
             "claude-figures  5 - - -",    // two spaces
             "claude-figures 5 - - - ",    // trailing space
             "claude-figure 5 - - -",      //
             "status",                     //
         }) {
        EXPECT_FALSE(parseFiguresRequest(line)) << line;
    }
}

TEST(FiguresFromReport, ReadsClaudesWindowsFromTheRunningCopysReport) {
    EXPECT_EQ(figuresFromReport(R"({"schema":1,"source":"app","claude":{"five":{"percent":42,)"
                                R"("resetsAt":1785689400},"week":{"percent":null,)"
                                R"("resetsAt":null}},"openai":{}})"),
              (Figures{{42.0, kReset}, {}}));
    EXPECT_FALSE(figuresFromReport("busy"));
    EXPECT_FALSE(figuresFromReport(R"({"claude":7})"));
    // A demo answering in the app's place: its sample figures are not the user's.
    EXPECT_EQ(figuresFromReport(R"({"schema":2,"source":"app","claude":{"five":{"percent":93,)"
                                R"("resetsAt":1785689400,"source":"demo"},"week":{"percent":40,)"
                                R"("resetsAt":1785689400,"source":"live"}},"openai":{}})"),
              (Figures{{}, {40.0, kReset}}));
}

}  // namespace
}  // namespace nuvro::statusline
