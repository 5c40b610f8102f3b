// The figures in Claude's usage reply and the plan in the sign-in: pure parsing.
#include "sources/claude/claude_limits.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>

namespace nuvro::sources {
namespace {

using model::ScopedLimit;
using model::UsageWindow;

constexpr double kMay = 1'746'057'600;  // 2025-05-01T00:00:00Z

struct LimitsCase {
    const char* name;
    const char* reply;
    UsageWindow five;
    UsageWindow week;
    std::vector<ScopedLimit> scoped;
};

void PrintTo(const LimitsCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseLimits : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(ParseLimits, ReadsWindowsAndScopedLimits) {
    const auto& c = GetParam();
    const auto usage = parseClaudeLimits(nlohmann::json::parse(c.reply));
    EXPECT_EQ(usage.five, c.five);
    EXPECT_EQ(usage.week, c.week);
    EXPECT_EQ(usage.scoped, c.scoped);
    EXPECT_FALSE(usage.plan);
    EXPECT_EQ(usage.source, "");
    EXPECT_EQ(usage.observed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLimits,
    ::testing::Values(
        LimitsCase{"LimitsWinOverTheOlderForm",
                   R"({"limits":[{"kind":"session","percent":10,"resets_at":1746057600}],
                       "five_hour":{"utilization":99,"resets_at":1746000000},
                       "seven_day":{"utilization":50}})",
                   {10.0, kMay},
                   {50.0, std::nullopt},
                   {}},
        LimitsCase{"OlderFormOnly",
                   R"({"five_hour":{"utilization":12,"resets_at":"2025-05-01T00:00:00Z"},
                       "seven_day":{"utilization":34.5,"resets_at":1746057600000}})",
                   {12.0, kMay},
                   {34.5, kMay},
                   {}},
        LimitsCase{"RoundsHalvesAwayFromZero",
                   R"({"limits":[{"kind":"session","percent":33.35},
                                 {"kind":"weekly_all","percent":33.34},
                                 {"kind":"weekly_scoped","percent":0.25,
                                  "scope":{"model":{"display_name":"Opus"}}}]})",
                   {33.4, std::nullopt},
                   {33.3, std::nullopt},
                   {{"Opus", 0.3, 0}}},
        LimitsCase{"ScopedNames",
                   R"({"limits":[
                       {"kind":"weekly_scoped","percent":1,"resets_at":1746057600.9,
                        "scope":{"model":{"id":"claude-opus-4.1"}}},
                       {"kind":"weekly_scoped","percent":2,
                        "scope":{"model":{"display_name":"Sonnet (new)!","id":"x"}}},
                       {"kind":"weekly_scoped","percent":3,
                        "scope":{"model":{"display_name":"Abcdefghij Klmnopqrs"}}},
                       {"kind":"weekly_scoped","percent":4,
                        "scope":{"model":{"display_name":"  Ünïcødé 4 "}}},
                       {"kind":"weekly_scoped","percent":4.5,
                        "scope":{"model":{"display_name":"Cafe\u0301 \u00df"}}},
                       {"kind":"weekly_scoped","percent":5,"scope":{"model":{"display_name":"!?"}}},
                       {"kind":"weekly_scoped","percent":6}]})",
                   {},
                   {},
                   {{"claude-opus-4.1", 1, 1746057600},
                    {"Sonnet new", 2, 0},
                    {"Abcdefghij Klmn", 3, 0},
                    {"Ünïcødé 4", 4, 0},
                    {"Cafe\u0301 \u00df", 4.5, 0}}},
        LimitsCase{"LaterElementReplacesEarlierAndOddOnesAreSkipped",
                   R"({"limits":[{"kind":"session","percent":1},
                                 {"kind":"session","percent":2,"resets_at":1746057600},
                                 {"kind":"session","percent":"3"},
                                 {"kind":"session","percent":true},
                                 {"kind":"opus_weekly","percent":9},
                                 {"percent":8}]})",
                   {2.0, kMay},
                   {},
                   {}},
        LimitsCase{"ANonObjectElementVoidsTheWholeList",
                   R"({"limits":[{"kind":"session","percent":1}, 7],
                       "five_hour":{"utilization":5}})",
                   {5.0, std::nullopt},
                   {},
                   {}},
        LimitsCase{"UnreadableResetIsAbsent",
                   R"({"limits":[{"kind":"weekly_all","percent":7,"resets_at":"tomorrow"}]})",
                   {},
                   {7.0, std::nullopt},
                   {}},
        LimitsCase{
            "NothingUsable", R"({"limits":[],"five_hour":"x","seven_day":{"u":1}})", {}, {}, {}},
        // The shape the endpoint sends today: the account's session first, then sessions of
        // single models (mostly inactive), which must not replace it; beside the list the older
        // objects with microsecond times, per-model weeks, extra usage and null members.
        LimitsCase{"ModelSessionsDoNotReplaceTheAccountsSession",
                   R"({"limits":[
                         {"kind":"session","percent":37,"resets_at":"2025-05-01T00:00:00.000000+00:00",
                          "scope":null,"is_active":true},
                         {"kind":"session","percent":20,"resets_at":"2025-05-01T03:00:00Z",
                          "scope":{"model":{"id":"claude-opus-4-1","display_name":"Opus"}},
                          "is_active":false},
                         {"kind":"weekly_all","percent":12.04,"resets_at":null,"scope":null},
                         {"kind":"weekly_all","percent":90,
                          "scope":{"model":{"id":"claude-sonnet-4-5"}},"is_active":false},
                         {"kind":"weekly_scoped","percent":4,"resets_at":1746057600,
                          "scope":{"model":{"id":"claude-opus-4-1","display_name":"Opus"}}},
                         {"kind":"session","percent":55,"scope":{"model":{"id":"claude-haiku"}}}],
                       "five_hour":{"utilization":61.0,"resets_at":"2025-05-01T00:59:59.571404+00:00"},
                       "seven_day":{"utilization":22.0,"resets_at":"2025-05-07T09:59:59.571468+00:00"},
                       "seven_day_opus":null,"seven_day_oauth_apps":null,
                       "seven_day_sonnet":{"utilization":1.0,"resets_at":null},
                       "extra_usage":{"is_enabled":false,"monthly_limit":null,
                                      "used_credits":null,"utilization":null}})",
                   {37.0, kMay},
                   {12.0, std::nullopt},
                   {{"Opus", 4, 1746057600}}},
        LimitsCase{
            "OlderFormWithMicrosecondTimesAndNullMembers",
            R"({"five_hour":{"utilization":61.0,"resets_at":"2025-05-01T00:00:00.571404+00:00"},
                       "seven_day":{"utilization":22.0,"resets_at":"2025-05-07T00:00:00.000001+00:00"},
                       "seven_day_opus":null,"iguana_necktie":null,
                       "extra_usage":{"is_enabled":false,"monthly_limit":null}})",
            {61.0, kMay + 0.571404},
            {22.0, kMay + 6 * 86400 + 0.000001},
            {}},
        // A model limit the reply says does not apply is kept, marked so: it does not bind.
        LimitsCase{"ScopedLimitsSayWhetherTheyApply",
                   R"({"limits":[{"kind":"weekly_scoped","percent":100,"is_active":false,
                                  "scope":{"model":{"display_name":"Sonnet"}}},
                                 {"kind":"weekly_scoped","percent":50,"is_active":true,
                                  "scope":{"model":{"display_name":"Opus"}}},
                                 {"kind":"weekly_scoped","percent":7,"is_active":"no",
                                  "scope":{"model":{"display_name":"Haiku"}}}]})",
                   {},
                   {},
                   {{"Sonnet", 100, 0, false}, {"Opus", 50, 0, true}, {"Haiku", 7, 0, true}}},
        // Without the list, the object form's per-model weeks are the model limits.
        LimitsCase{"ObjectFormModelWeeks",
                   R"({"five_hour":{"utilization":12,"resets_at":null},
                       "seven_day":{"utilization":40,"resets_at":"2025-05-01T00:00:00Z"},
                       "seven_day_opus":{"utilization":2.0,"resets_at":null},
                       "seven_day_sonnet":{"utilization":100.0,"resets_at":"2025-05-01T00:00:00Z"},
                       "seven_day_oauth_apps":null})",
                   {12.0, std::nullopt},
                   {40.0, kMay},
                   {{"Opus", 2, 0, true}, {"Sonnet", 100, 1746057600, true}}},
        // A figure no provider can mean leaves only its own window out.
        LimitsCase{"UnusablePercentagesLeaveOnlyTheirWindowOut",
                   R"({"limits":[{"kind":"session","percent":1e308,"resets_at":1746057600},
                                 {"kind":"weekly_all","percent":42,"resets_at":1746057600},
                                 {"kind":"weekly_scoped","percent":-5,
                                  "scope":{"model":{"display_name":"Opus"}}},
                                 {"kind":"weekly_scoped","percent":1e308,
                                  "scope":{"model":{"display_name":"Sonnet"}}}],
                       "five_hour":{"utilization":-3}})",
                   {},
                   {42.0, kMay},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClaudePlanText, IsTheTierInCapitals) {
    struct Case {
        nlohmann::json oauth;
        std::optional<std::string> plan;
    };
    const Case cases[] = {
        {{{"rateLimitTier", "default_claude_max_20x"}, {"subscriptionType", "pro"}}, "MAX 20X"},
        {{{"subscriptionType", "pro"}}, "PRO"},
        {{{"rateLimitTier", 5}, {"subscriptionType", "\t team_plan "}}, "TEAM PLAN"},
        {{{"rateLimitTier", "enterprise_unlimited_priority"}}, "ENTERPRISE UNLI"},
        {{{"rateLimitTier", "default_claude_"}}, std::nullopt},
        {{{"subscriptionType", "gro\u00df"}}, "GROSS"},  // full case mapping, as for OpenAI
        {nlohmann::json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oauth.dump());
        EXPECT_EQ(claudePlanText({{"claudeAiOauth", c.oauth}}), c.plan);
    }
}

}  // namespace
}  // namespace nuvro::sources
