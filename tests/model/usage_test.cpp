#include "model/usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nuvro::model {
namespace {

TEST(Provider, rawValuesRoundTripAndNothingElseNamesAProvider) {
    EXPECT_EQ(kProviders[0], Provider::claude);
    EXPECT_EQ(kProviders[1], Provider::openai);
    for (Provider p : kProviders) {
        EXPECT_EQ(providerFrom(rawValue(p)), p);
    }
    EXPECT_EQ(rawValue(Provider::claude), "claude");
    EXPECT_EQ(rawValue(Provider::openai), "openai");
    for (const char* other : {"", "Claude", "OPENAI", "openai ", "anthropic"}) {
        EXPECT_EQ(providerFrom(other), std::nullopt) << other;
    }
}

struct LabelCase {
    std::optional<std::string> plan;
    std::optional<std::string> label;
};

// Test names show the plan, not its bytes.
void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << (c.plan ? "\"" + *c.plan + "\"" : "none");
}

class PlanLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(PlanLabel, rewritesThePlanForPeople) {
    ProviderUsage usage;
    usage.plan = GetParam().plan;
    EXPECT_EQ(usage.planLabel(), GetParam().label) << GetParam().plan.value_or("(absent)");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlanLabel,
    ::testing::Values(
        LabelCase{"MAX 20X", "Max 20\u00D7"}, LabelCase{"PRO", "Pro"},
        LabelCase{"  TEAM   PLAN ", "Team Plan"},
        LabelCase{"X", "X"},  // a lone x is not a multiplier
        LabelCase{"5X", "5\u00D7"}, LabelCase{"X20", "X20"}, LabelCase{"20X5", "20x5"},
        LabelCase{"", std::nullopt}, LabelCase{std::nullopt, std::nullopt},
        LabelCase{"max 5x 20x", "Max 5\u00D7 20\u00D7"},
        // Spaces only: no words, so an empty label (the plan itself was not empty).
        LabelCase{"   ", ""},
        // Numeric means any character with a numeric value, not only ASCII digits.
        LabelCase{"\uFF12\uFF10X", "\uFF12\uFF10\u00D7"},  // fullwidth "20"
        LabelCase{"\u00BDX", "\u00BD\u00D7"},              // vulgar fraction one half
        LabelCase{"\u0664X", "\u0664\u00D7"},              // Arabic-Indic digit four
        LabelCase{"AX", "Ax"},
        // A digit carrying a combining mark is still one numeric character.
        LabelCase{"5\u0301X", "5\u0301\u00D7"},
        // "x" with a combining mark is a different character, so no multiplier.
        LabelCase{"20X\u0301", "20x\u0301"},
        // Case mapping works on whole characters with full Unicode mappings.
        LabelCase{"\u00C9CLAIR", "\u00C9clair"}, LabelCase{"E\u0301CLAIR", "E\u0301clair"},
        LabelCase{"\u00DF PLAN", "SS Plan"},
        LabelCase{"\u039F\u0394\u039F\u03A3", "\u039F\u03B4\u03BF\u03C2"}));  // final sigma

TEST(UsageEquality, comparesEveryField) {
    ProviderUsage a;
    a.five = {42.0, 1735700000.0};
    a.week = {17.0, std::nullopt};
    a.plan = "PRO";
    a.scoped = {{"Opus", 42.0, 1735700000}, {"Sonnet", 7.5, 0}};
    a.source = "Anthropic live";
    a.observed = 1735690000.0;
    EXPECT_EQ(a, a);

    ProviderUsage b = a;
    b.observed += 1;
    EXPECT_NE(a, b) << "records differing only in observed";

    b = a;
    std::swap(b.scoped[0], b.scoped[1]);
    EXPECT_NE(a, b) << "scoped order matters";

    b = a;
    b.scoped.pop_back();
    EXPECT_NE(a, b);

    b = a;
    b.plan = "";
    EXPECT_NE(a, b);
    a.plan.reset();
    EXPECT_NE(a, b) << "absent plan differs from empty plan";

    b = a;
    b.week.reset = 0.0;
    EXPECT_NE(a, b) << "absent reset differs from reset 0";
}

TEST(UsageEquality, notANumberNeverEqualsItself) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE((UsageWindow{nan, std::nullopt}), (UsageWindow{nan, std::nullopt}));
    EXPECT_NE((ScopedLimit{"Opus", nan, 0}), (ScopedLimit{"Opus", nan, 0}));
    ProviderUsage u;
    u.five.pct = nan;
    EXPECT_NE(u, u);
    EXPECT_EQ((UsageWindow{0.0, std::nullopt}), (UsageWindow{-0.0, std::nullopt}));
}

TEST(UsageSnapshot, emptySnapshotAndPerProviderAccess) {
    const UsageSnapshot empty;
    EXPECT_FALSE(empty.claude);
    EXPECT_FALSE(empty.openai);
    EXPECT_TRUE(empty.sessions.empty());
    EXPECT_EQ(empty.version, 0);

    UsageSnapshot s;
    s.claude = ProviderUsage{};
    s.claude->source = "claude figures";
    s.openai = ProviderUsage{};
    s.openai->source = "openai figures";
    EXPECT_EQ(s.usage(Provider::claude)->source, "claude figures");
    EXPECT_EQ(s.usage(Provider::openai)->source, "openai figures");

    UsageSnapshot next = s;
    next.version = 1;
    EXPECT_NE(s, next);
}

TEST(HTTPError, comparesCodeAndKind) {
    EXPECT_EQ((HTTPError{401, "unauthorized"}), (HTTPError{401, "unauthorized"}));
    EXPECT_NE((HTTPError{401, "unauthorized"}), (HTTPError{403, "unauthorized"}));
    EXPECT_NE((HTTPError{429, ""}), (HTTPError{429, "rate_limit"}));
}

}  // namespace
}  // namespace nuvro::model
