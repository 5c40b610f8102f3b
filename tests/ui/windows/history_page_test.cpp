// The History page over a real AppModel and a made-up month of readings: the charts over 7 and
// 30 days, their resets, binding lines and sentences, the reading under the pointer and the
// arrows, the empty page, and the keyboard's way through, with a PNG of each.
#include "app/pages/history_page.h"

#include "quick_render.h"
#include "testing/scoped_env.h"
#include "view_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace nuvro::ui::testing {
namespace {

using model::Provider;

constexpr double kNow = ViewFixture::kNow;  // Sun 2025-06-15 15:06:40 UTC
constexpr double kHour = 3600;
constexpr double kDay = 86400;

// A provider's made-up month: 5-hour sessions opened at set hours of set days, read every
// quarter of an hour while they run, and a weekly window that fills by the day and resets
// every 7 days.
struct MadeUp {
    std::vector<app::HistoryPoint> readings;
    std::vector<double> sessions;  // when each 5-hour window opened
    double lastFive = 0;
    double lastWeek = 0;
};

void addProvider(MadeUp& out, Provider provider, const std::vector<int>& hours, int everyNthDay,
                 double weeklyResetDaysAgo, double weeklyPerDay,
                 const std::function<double(int day, int slot)>& rate) {
    const double today = std::floor(kNow / kDay) * kDay;
    for (int day = 30; day >= 0; day -= 1) {
        if (day % everyNthDay != 0) {
            continue;
        }
        for (std::size_t slot = 0; slot < hours.size(); ++slot) {
            const double start = today - day * kDay + hours[slot] * kHour;
            if (start > kNow) {
                continue;
            }
            out.sessions.push_back(start);
            for (double t = start; t < start + 5 * kHour && t <= kNow; t += 15 * 60) {
                const double five =
                    std::min(104.0, rate(day, static_cast<int>(slot)) * (t - start) / kHour);
                // The weekly window of `t`: the last reset before it, every 7 days.
                const double since = kNow - weeklyResetDaysAgo * kDay;
                const double weeks = std::floor((t - since) / (7 * kDay));
                const double opened = since + weeks * 7 * kDay;
                const double week = 1 + weeklyPerDay * (t - opened) / kDay;
                out.readings.push_back({provider, "five", t, five, start + 5 * kHour, "live"});
                out.readings.push_back({provider, "week", t, week, opened + 7 * kDay, "live"});
                out.lastFive = five;
                out.lastWeek = week;
            }
        }
    }
}

// Claude opens three sessions a day and reaches the limit once in the last week (two days ago,
// in the afternoon); OpenAI two every other day. Claude's weekly window reset 5 days ago.
MadeUp claudeHistory() {
    MadeUp m;
    addProvider(m, Provider::claude, {9, 14, 19}, 1, 5, 9.5, [](int day, int slot) {
        if (day == 2 && slot == 1) {
            return 26.0;
        }
        return 6.0 + ((day * 5 + slot * 3) % 7) * 2;
    });
    return m;
}

MadeUp openaiHistory() {
    MadeUp m;
    addProvider(m, Provider::openai, {10, 16}, 2, 2, 6,
                [](int day, int slot) { return 4.0 + ((day * 3 + slot) % 5) * 2; });
    return m;
}

// The page in a host as wide as the settings window's page, or the whole settings window on
// it, over the made-up readings (or none).
struct History : ViewParts<History> {
    nuvro::testing::ScopedTimeZone zone{"UTC"};
    MadeUp claude = claudeHistory();
    MadeUp openai = openaiHistory();
    ViewFixture f;
    QuickRender view;
    std::mutex mutex;
    std::vector<double> sinces;  // what the reader was asked, on the page's worker

    explicit History(bool withReader = true) {
        f.publishUsage(claude.lastFive, claude.lastWeek, openai.lastFive, openai.lastWeek);
        if (withReader) {
            f.app().setHistoryReader([this](double since) {
                std::lock_guard lock(mutex);
                sinces.push_back(since);
                std::vector<app::HistoryPoint> out;
                for (const auto* m : {&claude, &openai}) {
                    std::copy_if(m->readings.begin(), m->readings.end(), std::back_inserter(out),
                                 [&](const auto& p) { return p.observed >= since; });
                }
                return out;
            });
        }
    }
    bool open(bool window = false) {
        f.bind(view);
        bool loaded = false;
        if (window) {
            f.router().setTabText(qs("history"));
            loaded = view.load(QUrl(qs("qrc:/nuvro/windows/qml/SettingsView.qml")));
        } else {
            loaded = view.loadText(settingsPageHost("HistoryPage"),
                                   QUrl(qs("qrc:/nuvro/windows/qml/PageHost.qml")));
        }
        EXPECT_TRUE(loaded) << view.errors().toStdString();
        return loaded && settled();
    }
    bool settled() {
        return runUntil([&] { return !f.app().history()->loading(); });
    }
    std::vector<double> asked() {
        std::lock_guard lock(mutex);
        return sinces;
    }
    // The chart map of `provider` as the page gives it.
    QVariantMap chart(const char* provider) {
        for (const auto& c : f.app().history()->charts()) {
            if (c.toMap().value(qs("provider")).toString() == qs(provider)) {
                return c.toMap();
            }
        }
        return {};
    }
    QVariantMap series(const char* provider, int index) {
        return chart(provider).value(qs("series")).toList().value(index).toMap();
    }
};

// The visible items called `name` under `item`.
int countNamed(QQuickItem* item, const QString& name) {
    int n = item->objectName() == name && item->isVisible() ? 1 : 0;
    for (QQuickItem* child : item->childItems()) {
        n += countNamed(child, name);
    }
    return n;
}

// The width of the line a series' Shape strokes.
double strokeOf(QQuickItem* shape) {
    for (QObject* child : shape->children()) {
        if (child->inherits("QQuickShapePath")) {
            return child->property("strokeWidth").toDouble();
        }
    }
    return 0;
}

// How many 5-hour windows opened after the first whose readings fall in the span: each is a reset.
int sessionResets(const MadeUp& m, double since) {
    int touched = 0;
    for (const double start : m.sessions) {
        touched += start + 5 * kHour > since ? 1 : 0;
    }
    return touched - 1;
}

TEST(HistoryView, SevenDaysDrawEachProvidersWindowsTheirResetsAndTheBindingLine) {
    History h;
    ASSERT_TRUE(h.open());
    h.render("history_7d");
    EXPECT_EQ(h.asked(), std::vector<double>{kNow - 7 * kDay});
    EXPECT_FALSE(h.shown("historyEmpty"));
    EXPECT_EQ(h.text("pageEyebrow"), qs("History"));

    const double since = kNow - 7 * kDay;
    const struct Case {
        const char* provider;
        int fiveResets;
        int weekResets;
        bool fiveBinds;  // else the weekly window binds
    } cases[] = {
        // Claude's weekly figure is the higher now, OpenAI's 5-hour one.
        {"claude", sessionResets(h.claude, since), 1, false},
        {"openai", sessionResets(h.openai, since), 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        const std::string p = c.provider;
        QQuickItem* chart = h.item(p + "Chart");
        for (const char* series : {"five", "week"}) {
            EXPECT_TRUE(h.shown(p + "_" + series + "Series")) << series;
        }
        EXPECT_EQ(countNamed(chart, qs((p + "_fiveReset").c_str())), c.fiveResets);
        EXPECT_EQ(countNamed(chart, qs((p + "_weekReset").c_str())), c.weekResets);
        EXPECT_EQ(strokeOf(h.item(p + "_fiveSeries")), c.fiveBinds ? 2.5 : 1.5);
        EXPECT_EQ(strokeOf(h.item(p + "_weekSeries")), c.fiveBinds ? 1.5 : 2.5);
        EXPECT_EQ(
            h.text("legendLabel", h.item(p + (c.fiveBinds ? "_fiveLegend" : "_weekLegend"))),
            c.fiveBinds ? qs("5-hour session \u00b7 binds now") : qs("Weekly \u00b7 binds now"));

        // The sentence is the chart's name for screen readers and shows under it.
        const QString summary = h.chart(c.provider).value(qs("summary")).toString();
        EXPECT_EQ(accessibleOf(chart)->role(), QAccessible::Chart);
        EXPECT_EQ(nameOf(chart), summary);
        EXPECT_EQ(h.text(p + "Summary"), summary);
    }
    // Checked against the made-up week: the limit on Friday's 14:00 session at its first reading
    // past 100/26 h; the weekly window's last reading before its reset on Tuesday at 15:06; and
    // 21 sessions that started again after the first one the week touches, plus that reset.
    EXPECT_EQ(h.text("claudeSummary"),
              qs("Claude, last 7 days: 5-hour session peaked at 104% on Fri 18:00, reached the "
                 "limit once; weekly peaked at 67% on Tue 15:00; 22 resets."));
    EXPECT_EQ(colorOf(h.item("claude_fivePeak")), rgba(palette::red));
    // What no node names are the axes' labels, which the sentence says better.
    QStringList unreached = unreachableTexts(h.view.window());
    unreached.removeIf([](const QString& t) {
        static const QStringList axis = {qs("0%"),  qs("50%"), qs("100%"), qs("Mon"), qs("Tue"),
                                         qs("Wed"), qs("Thu"), qs("Fri"),  qs("Sat"), qs("Sun")};
        return axis.contains(t);
    });
    EXPECT_EQ(unreached, QStringList());
}

TEST(HistoryView, PickingThirtyDaysReadsAMonthAndDrawsItByWeek) {
    History h;
    ASSERT_TRUE(h.open());
    QQuickItem* picker = h.item("spanPicker");
    EXPECT_EQ(accessibleOf(picker)->role(), QAccessible::Grouping);
    EXPECT_EQ(nameOf(picker), qs("Show the last"));
    EXPECT_TRUE(checkedOf(h.item("option_7d", picker)));

    h.view.click(h.item("option_30d", picker));
    ASSERT_TRUE(h.settled());
    h.render("history_30d");
    EXPECT_EQ(h.asked(), (std::vector<double>{kNow - 7 * kDay, kNow - 30 * kDay}));
    EXPECT_EQ(h.f.app().history()->span(), qs("30d"));
    EXPECT_TRUE(checkedOf(h.item("option_30d", picker)));

    // Mondays by date, and the weekly window's four resets of the month.
    QStringList ticks;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == qs("tickLabel")) {
            ticks.append(textOf(item));
        }
        for (QQuickItem* child : item->childItems()) {
            collect(child);
        }
    };
    collect(h.item("claudeChart"));
    EXPECT_EQ(ticks, (QStringList{qs("May 19"), qs("May 26"), qs("Jun 2"), qs("Jun 9")}));
    EXPECT_EQ(countNamed(h.item("claudeChart"), qs("claude_weekReset")), 4);
    EXPECT_EQ(countNamed(h.item("claudeChart"), qs("claude_fiveReset")),
              sessionResets(h.claude, kNow - 30 * kDay));
    EXPECT_TRUE(h.text("claudeSummary").startsWith(qs("Claude, last 30 days: ")));
}

TEST(HistoryView, WithoutHistoryThePageSaysSo) {
    History h(false);
    ASSERT_TRUE(h.open());
    h.render("history_empty");
    EXPECT_TRUE(h.shown("historyEmpty"));
    EXPECT_FALSE(h.shown("historyCharts"));
    EXPECT_EQ(h.text("emptyTitle"), qs("No history yet"));
    EXPECT_TRUE(h.shown("spanPicker"));
    EXPECT_EQ(unreachableTexts(h.view.window()), QStringList());
}

TEST(HistoryView, ThePointerAndTheArrowsShowTheReadingUnderThem) {
    History h;
    ASSERT_TRUE(h.open());
    QQuickItem* chart = h.item("claudeChart");
    EXPECT_FALSE(h.shown("claudeReading"));

    // The pointer over the middle of the plot: both lines' readings there.
    h.view.hover(chart);
    ASSERT_TRUE(runUntil([&] { return h.shown("claudeReading"); }));
    h.render("history_hover");
    const double x = h.item("claudeCursor")->x();
    const double fraction = (x - 36) / (chart->width() - 36);
    app::HistoryPage& page = *h.f.app().history();
    QStringList expected;
    for (const char* series : {"five", "week"}) {
        expected.append(
            page.pointAt(qs("claude"), qs(series), fraction).toMap().value(qs("text")).toString());
    }
    QStringList shown;
    for (QQuickItem* child : h.item("claudeReading")->childItems().front()->childItems()) {
        if (child->objectName() == qs("readingText")) {
            shown.append(textOf(child));
        }
    }
    EXPECT_EQ(shown, expected);

    // With the pointer gone, the keyboard walks the binding line from its first reading.
    h.view.hover(nullptr);
    ASSERT_TRUE(runUntil([&] { return !h.shown("claudeReading"); }));
    chart->forceActiveFocus(Qt::TabFocusReason);
    const auto reading = [&](int index) {
        const QVariantList points = h.series("claude", 0).value(qs("points")).toList();
        const double at = points.value(index).toPointF().x();
        return page.pointAt(qs("claude"), qs("five"), at).toMap().value(qs("text")).toString();
    };
    QTest::keyClick(h.view.window(), Qt::Key_Right);
    EXPECT_TRUE(h.shown("claudeReading"));
    EXPECT_TRUE(stateOf(chart).startsWith(reading(0))) << stateOf(chart).toStdString();
    QTest::keyClick(h.view.window(), Qt::Key_Right);
    QTest::keyClick(h.view.window(), Qt::Key_Right);
    QTest::keyClick(h.view.window(), Qt::Key_Left);
    EXPECT_TRUE(stateOf(chart).startsWith(reading(1))) << stateOf(chart).toStdString();
    EXPECT_TRUE(h.item("focusRing", chart)->isVisible());
    h.render("history_keyboard");
    QTest::keyClick(h.view.window(), Qt::Key_Escape);
    EXPECT_FALSE(h.shown("claudeReading"));
}

TEST(HistoryView, TabReachesThePickerAndEachChartRingedAndNamed) {
    History h;
    ASSERT_TRUE(h.open(true));
    h.render("settings_history");
    h.view.window()->requestActivate();
    std::vector<QString> reached;
    QQuickItem* first = nullptr;
    for (int presses = 0; presses < 30; ++presses) {
        QTest::keyClick(h.view.window(), Qt::Key_Tab);
        QQuickItem* focused = h.view.window()->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        if (focused == first) {
            break;
        }
        first = first == nullptr ? focused : first;
        SCOPED_TRACE(focused->objectName().toStdString());
        reached.push_back(focused->objectName());
        EXPECT_FALSE(nameOf(focused).isEmpty());
        QQuickItem* ring = h.view.item(qs("focusRing"), focused);
        ASSERT_NE(ring, nullptr);
        EXPECT_TRUE(ring->isVisible());
    }
    const std::vector<QString> order = {qs("tab_general"), qs("tab_nuvro"),  qs("tab_accounts"),
                                        qs("tab_history"), qs("tab_about"),  qs("spanPicker"),
                                        qs("claudeChart"), qs("openaiChart")};
    EXPECT_EQ(reached, order);
}

}  // namespace
}  // namespace nuvro::ui::testing
