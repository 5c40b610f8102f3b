#include "app/rules/choices.h"

#include <gtest/gtest.h>

namespace nuvro::app {
namespace {

TEST(Choices, RawValuesNamesAndSwatches) {
    EXPECT_EQ(displayName(Edition::plumo), "NUVRO Plumo");
    EXPECT_EQ(label(MenuNumber::closest), "Closest to a limit");
    EXPECT_EQ(swatch(CaseColor::ember), (Rgb{213, 70, 44}));
    for (auto e : kEditions) {
        EXPECT_EQ(editionFrom(rawValue(e)), e);
    }
    for (auto c : kMenuNumbers) {
        EXPECT_EQ(menuNumberFrom(rawValue(c)), c);
    }
    EXPECT_FALSE(caseColorFrom("Graphite"));
}

TEST(Choices, LevelThresholds) {
    const std::pair<double, Level> cases[] = {
        {0, Level::calm}, {74.9, Level::calm}, {75, Level::amber}, {89.99, Level::amber},
        {90, Level::red}, {100, Level::limit}, {130, Level::limit}};
    for (auto [pct, level] : cases) {
        EXPECT_EQ(levelOf(pct), level) << pct;
    }
}

TEST(Choices, ConnectionEqualityIgnoresTextOnlyForTextlessKinds) {
    using Kind = Connection::Kind;
    for (const Kind kind : {Kind::connected, Kind::partial, Kind::notConnected}) {
        EXPECT_EQ((Connection{kind, "a"}), (Connection{kind, "a"}));
        EXPECT_NE((Connection{kind, "a"}), (Connection{kind, "b"}));
    }
    EXPECT_NE(Connection::partial("a"), Connection::notConnected("a"));
    // A kind without text is equal to itself whatever text a value happens to carry.
    for (const Kind kind : {Kind::checking, Kind::off}) {
        EXPECT_EQ((Connection{kind, "stale"}), (Connection{kind, ""}));
        EXPECT_EQ((Connection{kind, "x"}), (Connection{kind, "y"}));
    }
    EXPECT_NE(Connection::off(), Connection::checking());
}

TEST(MenuWindow, Choices) {
    model::ProviderUsage claude;
    claude.five = {40, 100};
    claude.week = {80, 200};
    model::ProviderUsage openai;
    openai.five = {std::nullopt, 300};
    openai.week = {30, 400};
    struct Case {
        MenuNumber number;
        bool showClaude, showOpenAI;
        std::optional<MenuFigure> expected;
    };
    const Case cases[] = {
        {MenuNumber::closest, true, true, MenuFigure{80, 200}},
        {MenuNumber::claude5, true, true, MenuFigure{40, 100}},
        {MenuNumber::claude7, false, true, std::nullopt},
        {MenuNumber::openai, true, true, MenuFigure{30, 400}},  // weekly when 5-hour unknown
        {MenuNumber::closest, false, true, MenuFigure{30, 400}},
        {MenuNumber::closest, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(menuWindow(c.number, claude, openai, c.showClaude, c.showOpenAI, 50), c.expected)
            << rawValue(c.number) << " " << c.showClaude << c.showOpenAI;
    }
}

TEST(MenuWindow, ClosestFollowsTheBindingLimitAsItStandsNow) {
    model::ProviderUsage claude;
    claude.five = {.pct = 40, .reset = 100};
    claude.week = {.pct = 40, .reset = 2000};
    claude.scoped = {{"Sonnet", 100, 1500, true}};
    // A model's weekly cap at the limit binds, though the account's windows are calm.
    EXPECT_EQ(menuWindow(MenuNumber::closest, claude, std::nullopt, true, true, 50),
              (MenuFigure{100, 1500}));
    // Once that cap's reset has passed unseen, it reads 0 and the account's week binds.
    EXPECT_EQ(menuWindow(MenuNumber::closest, claude, std::nullopt, true, true, 1600),
              (MenuFigure{40, 2000}));
    // The number is marked for the icon to dim only when every figure shown is stale: from a
    // fallback, or read long ago.
    claude.scoped.clear();
    claude.week.origin = model::Origin::claudeApp;
    claude.five.observed = 1;
    claude.five.reset = 1000;
    EXPECT_EQ(menuWindow(MenuNumber::claude7, claude, std::nullopt, true, true, 50),
              (MenuFigure{40, 2000, false}));
    EXPECT_EQ(menuWindow(MenuNumber::claude7, claude, std::nullopt, true, true, 1 + 241),
              (MenuFigure{40, 2000, true}));
    // A fresh figure of the other provider keeps the number worth reading.
    model::ProviderUsage openai;
    openai.five = {.pct = 5, .observed = 240};
    EXPECT_EQ(menuWindow(MenuNumber::claude7, claude, openai, true, true, 1 + 241),
              (MenuFigure{40, 2000, false}));
    EXPECT_EQ(menuWindow(MenuNumber::claude7, claude, openai, true, false, 1 + 241),
              (MenuFigure{40, 2000, true}));
}

}  // namespace
}  // namespace nuvro::app
