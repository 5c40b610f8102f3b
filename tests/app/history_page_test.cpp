// The History page without a window: how readings are placed for drawing, where windows started
// again and reached their limits, the sentence a screen reader hears, the reading under the
// pointer, and the page's reads on its worker (never on the main thread, the newest winning).
#include "app/pages/app_object.h"
#include "app/pages/history_chart.h"
#include "support/settings_store.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nuvro::app {
namespace {

using model::Provider;

// The clock stands at 15:06:40 and the texts drop the seconds, so a reading a whole number of
// hours ago prints a time ending in :06.
constexpr double kNow = 1'750'000'000.0;  // Sun 2025-06-15 15:06:40 UTC
constexpr double kHour = 3600;
constexpr double kDay = 86400;
constexpr double kWeek = 7 * kDay;

// Counts hours back from kNow, so a negative value lies ahead of the clock. Cases that need an
// exact boundary or another source build the point by hand.
HistoryPoint reading(const char* window, double hoursAgo, double pct,
                     std::optional<double> reset = std::nullopt,
                     Provider provider = Provider::claude) {
    return {provider, window, kNow - hoursAgo * kHour, pct, reset, "live"};
}

// ---- Placing, resets and limits ----

TEST(HistoryChart, ReadingsArePlacedOverTheSpanAndTheClampedFigureIsDrawnButReportedAsItIs) {
    // Listed out of time order on purpose: the chart has to sort them. Points outside the span,
    // ahead of the clock, without a number or of another window must drop out, whereas the one
    // exactly at the start of the span stays.
    const std::vector<HistoryPoint> readings = {
        reading("five", 0, 0),
        reading("five", 7 * 24 + 0.01, 50),  // before the span
        {Provider::claude, "five", kNow - kWeek / 2, 130, std::nullopt, "live"},
        {Provider::claude, "five", kNow - kWeek, 25, std::nullopt, "claude-app"},
        reading("five", -0.5, 40),  // ahead of the clock
        reading("five", 2, std::nan("")),
        reading("week", 1, 70),
        reading("scoped:Sonnet", 1, 90),
    };
    const SeriesChart chart = seriesChart(HistorySeries::five, readings, HistorySpan::week, kNow);
    // Each point holds x, y, time and reported percentage. The one half a week back lies at x 0.5;
    // its 130 is drawn at the top, y 1, but kept as 130, which also makes it the peak.
    const std::vector<ChartPoint> expected = {
        {0, 0.25, kNow - kWeek, 25},
        {0.5, 1, kNow - kWeek / 2, 130},
        {1, 0, kNow, 0},
    };
    EXPECT_EQ(chart.points, expected);
    EXPECT_EQ(chart.first, expected.front());
    EXPECT_EQ(chart.last, expected.back());
    EXPECT_EQ(chart.peak, expected[1]);

    // Over 30 days the same reading sits further right.
    const SeriesChart month = seriesChart(HistorySeries::five, readings, HistorySpan::month, kNow);
    // The reading just over seven days old now falls inside the span, which makes four points and
    // moves the half-week one to index 2. Its x is 1 - 3.5/30, about 0.883.
    ASSERT_EQ(month.points.size(), 4u);
    EXPECT_DOUBLE_EQ(month.points[2].x, 1 - 3.5 / 30);
}

TEST(HistoryChart, AResetIsALaterResetTimeOrAFallToNearZero) {
    // The two readings lie 3 and 1 hours ago. A reset time 2 hours ago falls between them and is
    // marked where it happened; when no such time is known, the mark goes to the later reading.
    const double t0 = 3;  // hours ago
    const double t1 = 1;
    // Either sign is enough: the reset time moving on clearly, or the figure falling at least
    // about five points to near zero. A shift of 60 seconds is jitter, 4.5 to 0 is too small a
    // fall, and 40 to 3 ends too high. A reset time 5 hours ago precedes both readings and cannot
    // be the place of the mark, and NaN counts as no time at all; both cases use the later
    // reading.
    const struct Case {
        const char* what;
        double before;
        std::optional<double> beforeReset;
        double after;
        std::optional<double> afterReset;
        std::optional<double> markedHoursAgo;  // none: no reset
    } cases[] = {
        {"the reset time moves on a window", 80, kNow - 2 * kHour, 30, kNow + 3 * kHour, 2},
        {"a countdown's jitter", 50, kNow + kHour, 52, kNow + kHour + 60, std::nullopt},
        {"a fall to near zero", 40, std::nullopt, 0.5, std::nullopt, t1},
        {"a fall of under five points", 4.5, std::nullopt, 0, std::nullopt, std::nullopt},
        {"a fall that stops short of zero", 40, std::nullopt, 3, std::nullopt, std::nullopt},
        {"both at once mark one reset", 60, kNow - 2 * kHour, 0, kNow + 3 * kHour, 2},
        {"an earlier reset time", 60, kNow + 2 * kHour, 10, kNow - 2 * kHour, std::nullopt},
        {"an old reset time before both", 80, kNow - 5 * kHour, 20, kNow + 3 * kHour, t1},
        {"a reset time that is no number", 80, std::nan(""), 0.5, kNow + 3 * kHour, t1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SeriesChart chart = seriesChart(HistorySeries::five,
                                              {reading("five", t0, c.before, c.beforeReset),
                                               reading("five", t1, c.after, c.afterReset)},
                                              HistorySpan::week, kNow);
        if (!c.markedHoursAgo) {
            EXPECT_TRUE(chart.resets.empty());
            continue;
        }
        ASSERT_EQ(chart.resets.size(), 1u);
        // For a reset 2 hours ago the expected x is 1 - 2/168, about 0.988 of the week.
        const double at = kNow - *c.markedHoursAgo * kHour;
        EXPECT_DOUBLE_EQ(chart.resets[0].at, at);
        EXPECT_DOUBLE_EQ(chart.resets[0].x, (at - (kNow - kWeek)) / kWeek);
    }
}

TEST(HistoryChart, TheLimitIsCountedEachTimeTheFigureComesToIt) {
    // Staying at or above 100 counts once, however many readings do so: 100 then 104 is one
    // arrival, and the return from 60 is the second. A reset between two readings at 100 also
    // starts a new count, since the new window reached its limit by itself. 99.9 is short of the
    // limit even though it would be shown as 100%.
    const struct Case {
        const char* what;
        std::vector<std::pair<double, std::optional<double>>> figures;  // pct, reset
        int reached;
    } cases[] = {
        {"up, down and up again", {{80, {}}, {100, {}}, {104, {}}, {60, {}}, {100, {}}}, 2},
        {"at the limit across a reset", {{100, kNow - 5 * kHour}, {100, kNow + 2 * kHour}}, 2},
        {"at the limit in one window", {{100, kNow + kHour}, {101, kNow + kHour}}, 1},
        {"at the limit from the start", {{120, {}}}, 1},
        {"just short", {{99.9, {}}, {99.4, {}}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<HistoryPoint> readings;
        for (std::size_t i = 0; i < c.figures.size(); ++i) {
            // Places the figures an hour apart, oldest first, starting 10 hours ago.
            readings.push_back(reading("five", 10.0 - static_cast<double>(i), c.figures[i].first,
                                       c.figures[i].second));
        }
        EXPECT_EQ(seriesChart(HistorySeries::five, readings, HistorySpan::week, kNow).limitsReached,
                  c.reached);
    }
}

TEST(HistoryChart, ALongSeriesIsThinnedToWhatCanBeDrawnKeepingItsPeaksFallsAndEnds) {
    std::vector<HistoryPoint> readings;
    const int count = 20'000;
    for (int i = 0; i < count; ++i) {
        // A saw: 0 to 89.4 % and back to 0, with one reading far above the rest.
        const double pct = i == 12'345 ? 130 : (i % 150) * 0.6;
        // The half step keeps each reading strictly inside the span, so none is lost at its edges.
        // The odd reading, number 12,345, replaces a 27 in the middle of a rise. The fall after it
        // ends at 27.6, far from zero, so it adds no reset.
        readings.push_back({Provider::claude, "five", kNow - kWeek + (i + 0.5) * kWeek / count, pct,
                            std::nullopt, "live"});
    }
    const SeriesChart chart = seriesChart(HistorySeries::five, readings, HistorySpan::week, kNow);

    EXPECT_LE(chart.points.size(), kMaxDrawnPoints);
    // The lower bound catches thinning that throws away far more than the limit asks for.
    EXPECT_GT(chart.points.size(), kMaxDrawnPoints / 2);
    EXPECT_EQ(chart.points.front(), chart.first);
    EXPECT_EQ(chart.points.back(), chart.last);
    // A thinned chart that kept averages or evenly spaced readings would lose this single spike.
    EXPECT_NE(std::find(chart.points.begin(), chart.points.end(), *chart.peak), chart.points.end());
    EXPECT_EQ(chart.peak->pct, 130);
    // Keeping the highs and lows of a stretch must not put them out of time order, or the line
    // would run backwards.
    EXPECT_TRUE(std::is_sorted(chart.points.begin(), chart.points.end(),
                               [](const auto& a, const auto& b) { return a.x < b.x; }));
    const auto zeros = std::count_if(chart.points.begin(), chart.points.end(),
                                     [](const auto& p) { return p.pct == 0; });
    // The saw touches zero 134 times in 20,000 readings; thinning may drop some of these, but at
    // least 100 must survive.
    EXPECT_GE(zeros, 100) << "the falls of the resets are drawn";
    // Resets are found in every reading, not in what is drawn.
    EXPECT_EQ(chart.resets.size(), static_cast<std::size_t>(count / 150));
}

TEST(HistoryChart, TheBindingWindowIsHighlightedAndAModelLimitIsNamedInstead) {
    const std::vector<HistoryPoint> readings = {reading("five", 2, 40), reading("week", 2, 70)};
    const struct Case {
        WindowSlot slot;
        bool five;
        bool week;
        const char* note;
    } cases[] = {
        {WindowSlot::five, true, false, ""},
        {WindowSlot::week, false, true, ""},
        {WindowSlot::scoped, false, false, "The Opus <b>4</b> limit binds now."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.slot));
        // The name carries markup characters to show that the note holds it character for
        // character.
        ShownWindow binding{c.slot, "Opus <b>4</b>", {}, true};
        const ProviderChart chart =
            providerChart(Provider::claude, readings, HistorySpan::week, kNow, binding);
        EXPECT_EQ(chart.series[0].binding, c.five);
        EXPECT_EQ(chart.series[1].binding, c.week);
        EXPECT_EQ(chart.note, c.note);
    }
    const ProviderChart none =
        providerChart(Provider::claude, readings, HistorySpan::week, kNow, std::nullopt);
    EXPECT_FALSE(none.series[0].binding || none.series[1].binding);
    // Another provider's readings are not this one's.
    const ProviderChart openai =
        providerChart(Provider::openai, readings, HistorySpan::week, kNow, std::nullopt);
    // A provider without readings still has both its series, each without a first point, so
    // callers can index them but must check for a value.
    EXPECT_FALSE(openai.series[0].first || openai.series[1].first);
}

// ---- The sentence ----

TEST(HistoryChart, TheSummarySaysWhatTheChartShows) {
    // The sentences name weekdays and hours in local time, so the zone has to be fixed.
    testing::ScopedTimeZone zone("UTC");
    // In the busy week the peak lies 52 hours before Sunday 15:06, on Friday 11:06. Its three
    // resets come from the 5-hour window, whose reset time moves on three times, and the one that
    // also falls to zero still counts once. The weekly part compares first and last figure. 20 and
    // 20.4 both round to 20%, hence "stayed". In the last case two readings tie at 100 and the
    // earlier one, 240 hours ago, is named as the peak.
    const struct Case {
        const char* what;
        Provider provider;
        HistorySpan span;
        std::vector<HistoryPoint> readings;
        const char* summary;
    } cases[] = {
        {"nothing", Provider::claude, HistorySpan::week, {}, "Claude, last 7 days: no readings."},
        {"a busy week",
         Provider::claude,
         HistorySpan::week,
         {
             reading("five", 54, 30, kNow - 50 * kHour),
             reading("five", 52, 104, kNow - 50 * kHour),
             reading("five", 49, 0, kNow - 45 * kHour),
             reading("five", 46, 60, kNow - 45 * kHour),
             reading("five", 30, 50, kNow - 26 * kHour),
             reading("five", 25, 0, kNow - 21 * kHour),
             reading("week", 54, 12, kNow + 100 * kHour),
             reading("week", 1, 61, kNow + 100 * kHour),
         },
         "Claude, last 7 days: 5-hour session peaked at 104% on Fri 11:06, reached the limit "
         "once; weekly rose from 12% to 61%; 3 resets."},
        {"a quiet day",
         Provider::claude,
         HistorySpan::week,
         {reading("five", 3, 20), reading("five", 1, 20.4), reading("week", 3, 40),
          reading("week", 1, 30)},
         "Claude, last 7 days: 5-hour session stayed at 20%; weekly fell from 40% to 30%; no "
         "resets."},
        {"one reading today",
         Provider::claude,
         HistorySpan::week,
         {reading("five", 2, 45)},
         "Claude, last 7 days: 5-hour session read 45% at 13:06; no weekly readings; no resets."},
        {"a month with a limit reached twice",
         Provider::openai,
         HistorySpan::month,
         {reading("five", 240, 100, kNow - 238 * kHour, Provider::openai),
          reading("five", 237, 100, kNow - 232 * kHour, Provider::openai)},
         "OpenAI, last 30 days: 5-hour session peaked at 100% on Jun 5 15:06, reached the limit "
         "twice; no weekly readings; 1 reset."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(providerChart(c.provider, c.readings, c.span, kNow, std::nullopt).summary,
                  c.summary);
    }
}

// ---- Pointer, ticks, spans ----

TEST(HistoryChart, ThePointerFindsTheNearestDrawnReadingAndTheArrowsStepWithinTheSeries) {
    SeriesChart chart;
    // Just the x values matter here. The nearest point is chosen first and the step is added
    // afterwards, held within the series: 0.29 is nearer to 0.2 than to 0.4, so a step of 1 leads
    // to index 2 and a step of -5 stops at index 0.
    chart.points = {{0.1, 0, 0, 0}, {0.2, 0, 0, 0}, {0.4, 0, 0, 0}};
    const struct Case {
        double x;
        int by;
        std::size_t index;
    } cases[] = {{0.33, 0, 2},  {0.0, 0, 0}, {0.29, 1, 2},
                 {0.29, -5, 0}, {0.9, 3, 2}, {0.16, -1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(pointIndexAt(chart, c.x, c.by), c.index) << c.x << " by " << c.by;
    }
    // An empty series has no index to hold the result to, so there is no answer rather than 0.
    EXPECT_EQ(pointIndexAt(SeriesChart{}, 0.5, 0), std::nullopt);
}

TEST(HistoryChart, DayLinesFallOnLocalMidnights) {
    const double now = 1'735'732'800;  // Wed 2025-01-01 12:00 UTC
    {
        // Declared in an inner block so that UTC ends before the Berlin zone below is set.
        testing::ScopedTimeZone zone("UTC");
        const auto week = dayTicks(HistorySpan::week, now);
        std::vector<std::string> names;
        for (const auto& tick : week) {
            names.push_back(tick.text);
        }
        EXPECT_EQ(names,
                  (std::vector<std::string>{"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"}));
        ASSERT_FALSE(week.empty());
        // The span begins at Wednesday noon, so the first midnight, Thursday's, is half a day in:
        // 0.5/7.
        EXPECT_DOUBLE_EQ(week.front().x, 0.5 / 7);
        // Over 30 days only Mondays, by date.
        const auto month = dayTicks(HistorySpan::month, now);
        std::vector<std::string> dates;
        for (const auto& tick : month) {
            dates.push_back(tick.text);
        }
        // Thirty days back from January 1 at noon is Monday, December 2, at noon. The midnight of
        // that Monday is already outside the span, so the first line is December 9.
        EXPECT_EQ(dates, (std::vector<std::string>{"Dec 9", "Dec 16", "Dec 23", "Dec 30"}));
    }
    // Across the change to summer time each line is still at midnight.
    testing::ScopedTimeZone zone("Europe/Berlin");
    // The week before this moment contains March 30, which has 23 hours in Berlin. Lines stepped
    // by a fixed 86,400 seconds would stand at 1:00 after that day.
    const double april = 1'743'595'200;  // Wed 2025-04-02 12:00 UTC
    const auto ticks = dayTicks(HistorySpan::week, april);
    EXPECT_EQ(ticks.size(), 7u);
    for (const auto& tick : ticks) {
        // Turning a time into a fraction and back can lose a little; the added 0.5 rounds to the
        // nearest second, where cutting off could give 23:59:59 of the day before.
        const auto at = static_cast<std::time_t>(april - kWeek + tick.x * kWeek + 0.5);
        std::tm local{};
        localtime_r(&at, &local);
        EXPECT_EQ(local.tm_hour * 60 + local.tm_min, 0) << tick.text;
    }
}

TEST(HistoryChart, SpansAndSeriesReadTheirRawValues) {
    for (const auto span : kHistorySpans) {
        EXPECT_EQ(historySpanFrom(rawValue(span)), span);
    }
    for (const auto series : kHistorySeries) {
        EXPECT_EQ(historySeriesFrom(rawValue(series)), series);
    }
    // The unit is part of the raw value, as in "7d", so a bare number is refused.
    EXPECT_EQ(historySpanFrom("7"), std::nullopt);
    // Limits of single models are stored as readings but have no line of their own in the chart.
    EXPECT_EQ(historySeriesFrom("scoped:Sonnet"), std::nullopt);
}

// ---- The page ----

// A reader the test controls: it records each call and its thread, and may hold a call until
// the test lets it go.
class Reader {
public:
    // Runs on the page's worker, while the test thread uses the other methods, so all fields are
    // touched under the mutex. The call is recorded before the wait, which is how a test can tell
    // that a read has begun while it is still held.
    std::vector<HistoryPoint> read(double since) {
        std::unique_lock lock(mutex_);
        calls_.push_back({since, std::this_thread::get_id()});
        changed_.notify_all();
        // Bounded so that a broken test ends rather than hangs.
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !holding_; });
        // The first call gets the first answer, the second call the second, and calls beyond the
        // list repeat the last one. The count is taken after the wait, so this pairing relies on
        // reads running one at a time.
        return answers_.empty() ? std::vector<HistoryPoint>{}
                                : answers_[std::min(calls_.size(), answers_.size()) - 1];
    }
    // The returned function holds a plain pointer to this object, so no read may run once the
    // Reader is gone.
    HistoryPage::Reader function() {
        return [this](double since) { return read(since); };
    }
    void answer(std::vector<std::vector<HistoryPoint>> answers) {
        std::lock_guard lock(mutex_);
        answers_ = std::move(answers);
    }
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        holding_ = on;
        changed_.notify_all();
    }
    // Returns false after 20 seconds without enough calls, which callers turn into a failed
    // assertion.
    bool waitForCalls(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return calls_.size() >= n; });
    }
    // Returns a copy made under the lock, so the test can compare it while the worker goes on.
    std::vector<double> sinces() {
        std::lock_guard lock(mutex_);
        std::vector<double> out;
        for (const auto& c : calls_) {
            out.push_back(c.since);
        }
        return out;
    }
    // Also true when there was no call at all, so it proves something only together with a check
    // that reads took place.
    bool allOffThe(std::thread::id main) {
        std::lock_guard lock(mutex_);
        return std::none_of(calls_.begin(), calls_.end(),
                            [&](const auto& c) { return c.thread == main; });
    }

private:
    struct Call {
        double since;
        std::thread::id thread;
    };
    std::mutex mutex_;
    // Serves two conditions, a new call and the end of a hold, so waiters check their own
    // predicate and changes notify all of them.
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::vector<std::vector<HistoryPoint>> answers_;
    bool holding_ = false;
};

// The order of the members matters because they are destroyed in reverse: the App goes first, as
// it was given the model and the router by reference, and the settings go before the directory
// their file is in.
struct Page {
    testing::TempDir dir;
    support::SettingsStore settings{dir / "settings.json"};
    std::unique_ptr<AppModel> model;
    SettingsRouter router;
    std::unique_ptr<App> app;

    Page() {
        AppModelHooks hooks;
        hooks.send = [](std::string) {};
        hooks.refresh = [](bool) {};
        // With the clock fixed, the start time that the page asks its reader for can be compared
        // exactly.
        hooks.now = [] { return kNow; };
        model = std::make_unique<AppModel>(settings, hooks);
        model->tickNow();
        app = std::make_unique<App>(*model, router);
    }
    HistoryPage& page() { return *app->history(); }
    bool settled() {
        // Runs the event loop while waiting, because the worker's answer arrives as an event on
        // this thread; a plain sleep would never let it in.
        return QTest::qWaitFor([&] { return !page().loading(); }, 20'000);
    }
    // An index that does not exist gives an empty map instead of a crash, so a missing chart shows
    // up as a failed comparison.
    QVariantMap chart(int index) { return page().charts().value(index).toMap(); }
    QVariantMap series(int chartIndex, int index) {
        return chart(chartIndex).value(QStringLiteral("series")).toList().value(index).toMap();
    }
    void publish(double five, double week) {
        model::UsageSnapshot snapshot;
        snapshot.claude = model::ProviderUsage{};
        // Both resets lie ahead of the clock, so the two figures count as given and the higher one
        // binds.
        snapshot.claude->five = {.pct = five, .reset = kNow + 2 * kHour};
        snapshot.claude->week = {.pct = week, .reset = kNow + 3 * kDay};
        snapshot.version = 1;
        model->applyUsage(snapshot, "live", true, false, true, true);
    }
};

QString summaryOf(const QVariantMap& chart) {
    return chart.value(QStringLiteral("summary")).toString();
}

TEST(HistoryPage, WithoutAReaderEachShownProviderSaysItHasNoReadings) {
    Page p;
    QSignalSpy charts(&p.page(), &HistoryPage::chartsChanged);
    p.page().open();
    EXPECT_TRUE(p.page().empty());
    // With no reader there is nothing to wait for: the page is complete as soon as open returns.
    EXPECT_FALSE(p.page().loading());
    ASSERT_EQ(p.page().charts().size(), 2);
    EXPECT_EQ(summaryOf(p.chart(0)), QStringLiteral("Claude, last 7 days: no readings."));
    EXPECT_EQ(summaryOf(p.chart(1)), QStringLiteral("OpenAI, last 7 days: no readings."));
    EXPECT_EQ(p.page().pointAt(QStringLiteral("claude"), QStringLiteral("five"), 0.5), QVariant());

    p.model->setShowOpenAI(false);
    ASSERT_EQ(p.page().charts().size(), 1);
    EXPECT_EQ(p.chart(0).value(QStringLiteral("provider")).toString(), QStringLiteral("claude"));
    // Taken after the provider was hidden, so that change's own signal is not counted against the
    // second open.
    const int before = charts.count();
    p.page().open();  // the same again: nothing changed, nothing announced
    EXPECT_EQ(charts.count(), before);
}

TEST(HistoryPage, ReadsOnItsWorkerForTheSpanAndDrawsTheAnswer) {
    Page p;
    Reader reader;
    // One read returns the readings of both providers, and the page has to sort them into their
    // charts; the OpenAI point must end up in chart 1 alone.
    reader.answer({{reading("five", 2, 92), reading("five", 1, 95), reading("week", 2, 30),
                    reading("five", 1, 50, std::nullopt, Provider::openai)}});
    p.app->setHistoryReader(reader.function());
    EXPECT_TRUE(reader.sinces().empty()) << "no read before the page shows";

    QSignalSpy loading(&p.page(), &HistoryPage::loadingChanged);
    p.page().open();
    // Holds right after open, which shows that the page does not wait for the read on the main
    // thread.
    EXPECT_TRUE(p.page().loading());
    ASSERT_TRUE(p.settled());
    EXPECT_TRUE(reader.allOffThe(std::this_thread::get_id()));
    EXPECT_EQ(reader.sinces(), std::vector<double>{kNow - kWeek});
    // Once when loading begins and once when it ends.
    EXPECT_EQ(loading.count(), 2);
    EXPECT_FALSE(p.page().empty());
    const QVariantList points = p.series(0, 0).value(QStringLiteral("points")).toList();
    ASSERT_EQ(points.size(), 2);
    EXPECT_DOUBLE_EQ(points[0].toPointF().x(), 1 - 2 * kHour / kWeek);
    // Points are handed on as fractions of the drawing area, so 92% becomes 0.92.
    EXPECT_DOUBLE_EQ(points[0].toPointF().y(), 0.92);
    EXPECT_EQ(p.series(0, 0).value(QStringLiteral("label")).toString(),
              QStringLiteral("5-hour session"));
    EXPECT_EQ(p.series(0, 0).value(QStringLiteral("peak")).toMap().value(QStringLiteral("level")),
              QStringLiteral("red"));
    EXPECT_EQ(p.series(1, 0).value(QStringLiteral("points")).toList().size(), 1);

    // A longer span reads further back.
    p.page().setSpan(QStringLiteral("30d"));
    EXPECT_EQ(p.page().span(), QStringLiteral("30d"));
    ASSERT_TRUE(p.settled());
    // The change of span alone starts the second read, with no new call to open.
    EXPECT_EQ(reader.sinces(), (std::vector<double>{kNow - kWeek, kNow - 30 * kDay}));
    p.page().setSpan(QStringLiteral("90d"));  // not offered: ignored
    EXPECT_EQ(p.page().span(), QStringLiteral("30d"));
}

TEST(HistoryPage, ANewerRequestSupersedesOnesStillWaitingAndOnesOvertakenWhileReading) {
    testing::ScopedTimeZone zone("UTC");
    Page p;
    Reader reader;
    // The figures tell the two answers apart: 99 belongs to the read that is overtaken, 10 to the
    // one that must be shown.
    reader.answer({{reading("five", 1, 99)}, {reading("five", 1, 10)}});
    p.app->setHistoryReader(reader.function());
    // Collects the summary at each change, so that an outdated answer is noticed even if the right
    // one replaces it a moment later.
    std::vector<QString> shown;
    QObject::connect(&p.page(), &HistoryPage::chartsChanged,
                     [&] { shown.push_back(summaryOf(p.chart(0))); });

    // Set before opening, since the first read could otherwise finish before the span is changed.
    reader.hold(true);
    p.page().open();
    ASSERT_TRUE(reader.waitForCalls(1));
    // The first read is held on the worker; the main thread goes on.
    p.page().setSpan(QStringLiteral("30d"));
    // Goes back to the first span, so the final request asks for the same start time as the held
    // read. A page that compared only spans could mistake the old answer for the new one.
    p.page().setSpan(QStringLiteral("7d"));
    EXPECT_TRUE(p.page().loading());
    reader.hold(false);
    ASSERT_TRUE(p.settled());

    // The 30-day request waited and was dropped; the held answer came too late to show.
    EXPECT_EQ(reader.sinces(), (std::vector<double>{kNow - kWeek, kNow - kWeek}));
    EXPECT_EQ(summaryOf(p.chart(0)),
              QStringLiteral("Claude, last 7 days: 5-hour session read 10% at 14:06; no weekly "
                             "readings; no resets."));
    for (const auto& summary : shown) {
        EXPECT_FALSE(summary.contains(QStringLiteral("99%"))) << summary.toStdString();
    }
}

TEST(HistoryPage, ReadsAgainAfterEachPublicationOnlyWhileOpenAndHighlightsTheBindingWindow) {
    testing::ScopedTimeZone zone("UTC");
    Page p;
    Reader reader;
    // A single answer serves each read here, so a change in the highlight can come only from the
    // published usage.
    reader.answer({{reading("five", 2, 40), reading("week", 2, 70)}});
    p.app->setHistoryReader(reader.function());
    p.page().open();
    ASSERT_TRUE(p.settled());
    // The stored week reads higher than the 5-hour window, yet nothing is highlighted: the binding
    // window comes from current usage, and none has been published.
    EXPECT_FALSE(p.series(0, 0).value(QStringLiteral("binding")).toBool());

    p.publish(80, 20);
    ASSERT_TRUE(p.settled());
    // Asks for at least one further read and leaves the exact number open.
    EXPECT_GT(reader.sinces().size(), 1u);
    EXPECT_TRUE(p.series(0, 0).value(QStringLiteral("binding")).toBool());
    EXPECT_FALSE(p.series(0, 1).value(QStringLiteral("binding")).toBool());
    p.publish(10, 20);
    ASSERT_TRUE(p.settled());
    EXPECT_FALSE(p.series(0, 0).value(QStringLiteral("binding")).toBool());
    EXPECT_TRUE(p.series(0, 1).value(QStringLiteral("binding")).toBool());

    p.page().close();
    const auto reads = reader.sinces().size();
    p.publish(50, 20);
    // Gives work that is already queued its chance to run before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(reader.sinces().size(), reads);
}

TEST(HistoryPage, TheReadingUnderThePointerHasItsTimeAndFigureAsReported) {
    testing::ScopedTimeZone zone("UTC");
    Page p;
    Reader reader;
    reader.answer({{reading("five", 30, 20), reading("five", 20, 117), reading("five", 10, 60)}});
    p.app->setHistoryReader(reader.function());
    p.page().open();
    ASSERT_TRUE(p.settled());

    const QString claude = QStringLiteral("claude");
    const QString five = QStringLiteral("five");
    // 20 of 168 hours back, about 0.881. The neighbouring readings are 10 hours or about 0.06
    // away, so the 0.001 added below still finds this one.
    const double middle = 1 - 20 * kHour / kWeek;
    const QVariantMap at = p.page().pointAt(claude, five, middle + 0.001).toMap();
    EXPECT_EQ(at.value(QStringLiteral("index")).toInt(), 1);
    EXPECT_EQ(at.value(QStringLiteral("pctText")).toString(), QStringLiteral("117%"));
    // The marker is held at the top of the chart, while the text keeps the reported 117%.
    EXPECT_DOUBLE_EQ(at.value(QStringLiteral("y")).toDouble(), 1);
    // Within a day of now the time alone.
    EXPECT_EQ(at.value(QStringLiteral("timeText")).toString(), QStringLiteral("19:06"));
    // Above 100 the level is "limit", whereas the peak of 95 in an earlier test is "red".
    EXPECT_EQ(at.value(QStringLiteral("level")).toString(), QStringLiteral("limit"));
    EXPECT_EQ(at.value(QStringLiteral("text")).toString(),
              QString::fromUtf8("5-hour session 117% \u00b7 19:06"));

    const QVariantMap next = p.page().pointAt(claude, five, middle, 1).toMap();
    EXPECT_EQ(next.value(QStringLiteral("pctText")).toString(), QStringLiteral("60%"));
    EXPECT_EQ(next.value(QStringLiteral("timeText")).toString(), QStringLiteral("5:06"));
    // A step past the first reading stops at it.
    EXPECT_EQ(p.page().pointAt(claude, five, middle, -7).toMap().value(QStringLiteral("index")), 0);
    // A series without readings, an unknown provider and a limit that is no series all give an
    // invalid value rather than an empty map.
    EXPECT_EQ(p.page().pointAt(claude, QStringLiteral("week"), middle), QVariant());
    EXPECT_EQ(p.page().pointAt(QStringLiteral("gemini"), five, middle), QVariant());
    EXPECT_EQ(p.page().pointAt(claude, QStringLiteral("scoped:Sonnet"), middle), QVariant());
}

TEST(HistoryPage, GoingWhileAReadRunsWaitsForItAndDropsItsAnswer) {
    // Held by pointer so that the page can be destroyed in the middle of the test, while the
    // reader lives on.
    auto p = std::make_unique<Page>();
    Reader reader;
    reader.answer({{reading("five", 1, 50)}});
    p->app->setHistoryReader(reader.function());
    reader.hold(true);
    p->page().open();
    ASSERT_TRUE(reader.waitForCalls(1));
    // Let the read go once the page is on its way out; the page must wait for it.
    std::atomic<bool> going = false;
    // The release has to come from another thread, because the main thread is blocked in the
    // page's destructor until the read ends. The flag is atomic as both threads use it, and the
    // deadline lets this thread end even if the flag is never set.
    std::thread release([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!going && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Gives the destructor time to start, so that the read is most likely still held when the
        // page begins to go.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.hold(false);
    });
    // Set before the reset, which does not return until the read has been let go.
    going = true;
    p.reset();
    // Joined before the reader and the flag go out of scope, since the thread refers to both.
    release.join();
    // The answer posted to the page that went is dropped with it.
    QCoreApplication::processEvents();
    EXPECT_EQ(reader.sinces().size(), 1u);
}

}  // namespace
}  // namespace nuvro::app
