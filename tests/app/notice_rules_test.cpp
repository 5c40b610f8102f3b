// When a window's figures become notifications: crossings told once, wavering figures, resets,
// stale fallback figures and switches, as sequences of figures through one watch.
#include "app/notices/notice_rules.h"

#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvro::app {
namespace {

using model::Provider;

constexpr double kNow = 1'750'000'000;    // 2025-06-15 15:06:40 UTC
constexpr double kReset = kNow + 3600;    // the current window's end
// Five hours after kReset, the length of the session window that run() feeds.
constexpr double kNext = kReset + 18000;  // the next window's end

// The defaults describe a live figure for the current window arriving at kNow, so a case can write
// just {70} and spell out the times only when a reset or a fallback matters.
struct Step {
    double pct;
    double reset = kReset;
    double at = kNow;  // wall clock when the figure arrives
    bool fallback = false;
};

// The kinds told along the way, one entry per step ("" where nothing was told).
std::vector<std::string> run(const std::vector<Step>& steps, const NoticeSwitches& switches = {}) {
    // One watch lives through the whole sequence. It carries what was already told from step to
    // step, so a fresh watch per step would never see a crossing.
    WindowWatch watch;
    std::vector<std::string> told;
    for (const Step& step : steps) {
        const auto notices =
            noticesFor(Provider::claude, NoticeWindow::five,
                       WindowFigure{step.pct, step.reset, step.fallback}, watch, switches, step.at);
        std::string kinds;
        for (const Notice& n : notices) {
            // Indexed by the numeric value of the kind, so the order must match NoticeKind, and
            // another kind returned by noticesFor would need a name here too.
            static const char* kNames[] = {"75", "90", "limit", "reset"};
            kinds += (kinds.empty() ? "" : "+") + std::string(kNames[static_cast<int>(n.kind)]);
        }
        // Silent steps are stored as well, which keeps the entries lined up with the steps and
        // shows at which figure a notice came.
        told.push_back(kinds);
    }
    return told;
}

// The defaults leave the 75 % notice off, so cases that expect it need this.
NoticeSwitches all() {
    return NoticeSwitches{true, true, true, true};
}

TEST(NoticeRules, SequencesOfFigures) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        NoticeSwitches switches;
        std::vector<std::string> told;
    };
    // A threshold re-arms once the figure is 5 points below it: 76, 72, 75.5 tells 75 % once,
    // while 76, 70, 76 tells it twice. The first figure only sets the starting point, so 95 then
    // 96 is silent and 100 tells the limit. Resets 30 seconds either side of kReset still belong
    // to the same window, whereas a fallback whose reset has passed is ignored, leaving the next
    // live 92 to tell 90 %.
    const Case cases[] = {
        {"the defaults leave 75 % out; 90, the limit and the reset are told",
         {{70}, {76}, {74}, {91}, {100}, {2, kNext, kReset + 10}},
         {},
         {"", "", "", "90", "limit", "reset"}},
        {"with every switch on, 75 % is told too",
         {{70}, {76}, {74}, {91}, {100}, {2, kNext, kReset + 10}},
         all(),
         {"", "75", "", "90", "limit", "reset"}},
        {"wavering around a threshold tells it once",
         {{70}, {76}, {74}, {76}, {72}, {75.5}},
         all(),
         {"", "75", "", "", "", ""}},
        {"falling 5 points below re-arms", {{70}, {76}, {70}, {76}}, all(), {"", "75", "", "75"}},
        {"a jump past several thresholds tells only the highest",
         {{10}, {100}, {100}},
         all(),
         {"", "limit", ""}},
        {"starting the app is not a crossing", {{95}, {96}, {100}}, all(), {"", "", "limit"}},
        {"a reset of a window that stayed under 90 % is not told, but re-arms",
         {{70}, {80}, {3, kNext, kReset + 10}, {80, kNext, kReset + 20}},
         all(),
         {"", "75", "", "75"}},
        {"a figure that falls from 90 % or more to almost nothing has reset without new times",
         {{50}, {92}, {1}},
         all(),
         {"", "90", "reset"}},
        {"the same reset time rounded differently is the same window",
         {{50}, {92}, {93, kReset + 30}, {94, kReset - 30}},
         all(),
         {"", "90", "", ""}},
        {"a fallback figure from a window that is over changes nothing",
         {{50}, {92, kNow - 60, kNow, true}, {92}},
         all(),
         {"", "", "90"}},
        {"a fallback figure for the current window counts",
         {{50}, {92, kReset, kNow, true}},
         all(),
         {"", "90"}},
        {"a switched-off kind is not replayed when switched on later",
         {{70}, {91}},
         NoticeSwitches{true, false, true, true},
         {"", ""}},
        {"every switch off tells nothing",
         {{70}, {91}, {100}, {1, kNext, kReset + 10}},
         NoticeSwitches{false, false, false, false},
         {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.steps, c.switches), c.told);
    }
}

// Crossings are recorded in the watch even while their switch is off. The step from 70 to 91 uses
// up the 90 % notice silently, so 92 with every switch on stays quiet, and only the new crossing
// at 100 is told.
TEST(NoticeRules, AKindSwitchedOnAfterItsCrossingWaitsForTheNextOne) {
    WindowWatch watch;
    const NoticeSwitches off{false, false, false, false};
    noticesFor(Provider::openai, NoticeWindow::week, {70, kReset}, watch, off, kNow);
    noticesFor(Provider::openai, NoticeWindow::week, {91, kReset}, watch, off, kNow);
    EXPECT_TRUE(
        noticesFor(Provider::openai, NoticeWindow::week, {92, kReset}, watch, all(), kNow).empty());
    const auto limit =
        noticesFor(Provider::openai, NoticeWindow::week, {100, kReset}, watch, all(), kNow);
    // Stops the test on an empty result, since the checks below read the first notice.
    ASSERT_EQ(limit.size(), 1u);
    EXPECT_EQ(limit[0].kind, NoticeKind::limit);
    EXPECT_EQ(limit[0].provider, Provider::openai);
    EXPECT_EQ(limit[0].window, NoticeWindow::week);
}

// The calls share one watch and their order matters: the three refused ones come first to show
// that a refusal does not use up the window's single warning, which the fourth call then gets.
TEST(NoticeRules, APaceWarningComesOncePerWindowAndOnlyWhenSwitchedOn) {
    NoticeSwitches on;
    on.pace = true;
    WindowWatch watch;
    const WindowFigure live{60, kReset};
    const auto warn = [&](const WindowFigure& figure, std::optional<double> limitAt,
                          const NoticeSwitches& switches) {
        return paceNotice(Provider::claude, NoticeWindow::five, figure, limitAt, watch, switches,
                          kNow)
            .has_value();
    };
    EXPECT_FALSE(warn(live, kNow + 600, NoticeSwitches{})) << "off by default";
    EXPECT_FALSE(warn(live, std::nullopt, on)) << "no projection before the reset";
    EXPECT_FALSE(warn({60, kReset, true}, kNow + 600, on)) << "a fallback's figure has no pace";
    EXPECT_TRUE(warn(live, kNow + 600, on));
    EXPECT_FALSE(warn(live, kNow + 500, on)) << "told once for this window";
    // A reset 20 seconds later counts as the same window, so neither the changed time nor the
    // higher figure brings a second warning.
    EXPECT_FALSE(warn({61, kReset + 20}, kNow + 500, on)) << "the same reset, rounded otherwise";
    EXPECT_TRUE(warn({30, kNext}, kReset + 600, on)) << "the next window may warn again";
}

// The length decides the wording for the week window: 7 days read as weekly, 30 as monthly, and 3
// days fall back to a count of days. A scoped window puts its given name in front.
TEST(NoticeRules, WindowsAreNamedByTheirLength) {
    EXPECT_EQ(noticeWords(NoticeWindow::five, 5 * 3600), "5-hour session");
    EXPECT_EQ(noticeWords(NoticeWindow::week, 7 * 86400), "weekly limit");
    EXPECT_EQ(noticeWords(NoticeWindow::week, 30 * 86400), "monthly limit");
    EXPECT_EQ(noticeWords(NoticeWindow::week, 3 * 86400), "3-day window");
    EXPECT_EQ(noticeWords(NoticeWindow::scoped, 7 * 86400, "Opus"), "Opus weekly limit");
    // The words passed last replace the window's usual name, and without a reset time the text
    // ends after the figure.
    EXPECT_EQ(noticeText(Provider::openai, NoticeWindow::week, NoticeKind::warn90, 90, std::nullopt,
                         kNow, "monthly limit"),
              "OpenAI \u00b7 monthly limit at 90 %");
}

TEST(NoticeRules, TextsNameProviderWindowFigureAndReset) {
    // Reset times are printed as local clock time, so the zone is pinned to UTC to make the
    // expected texts hold on any machine.
    testing::ScopedTimeZone utc("UTC");
    struct Case {
        Provider provider;
        NoticeWindow window;
        NoticeKind kind;
        double pct;
        std::optional<double> reset;
        const char* text;
    };
    // Figures are rounded to whole percent: 90.4 gives 90 and 75.5 gives 76. kNow is 15:06:40, and
    // 2600 seconds later it is 15:50, shown without a day; a reset three days ahead gets its
    // weekday. The reset notice leaves out both the figure and the next reset time, although both
    // are passed in.
    const Case cases[] = {
        {Provider::claude, NoticeWindow::five, NoticeKind::warn90, 90.4, kNow - 6400 + 9000,
         "Claude \u00b7 5-hour session at 90 % \u00b7 resets 15:50"},
        {Provider::openai, NoticeWindow::week, NoticeKind::limit, 100, kNow + 3 * 86400,
         "OpenAI \u00b7 weekly limit at 100 % \u00b7 resets Wed 15:06"},
        {Provider::claude, NoticeWindow::week, NoticeKind::warn75, 75.5, std::nullopt,
         "Claude \u00b7 weekly limit at 76 %"},
        {Provider::claude, NoticeWindow::five, NoticeKind::reset, 2, kNext,
         "Claude \u00b7 5-hour session has reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(noticeText(c.provider, c.window, c.kind, c.pct, c.reset, kNow), c.text);
    }
}

}  // namespace
}  // namespace nuvro::app
