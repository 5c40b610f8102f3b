/*
 * Turns stored usage readings into the values QML draws on the History page, and redoes them when
 * figures, shown providers or the span change. `request` numbers each read and hands it to a
 * one-thread pool; the answer returns to the main thread as a queued call to `received`, which
 * keeps it only if its number is still the newest. `rebuild` then makes the charts from
 * `readings_`, and `pointAt` looks up hover points in the same built charts. Closing the page
 * raises the number too, so a late answer cannot bring readings back.
 */
#include "app/pages/history_page.h"

#include "app/pages/history_chart.h"
#include "app/pages/qt_text.h"
#include "app/rules/account_texts.h"
#include "app/rules/format.h"
#include "app/rules/view_texts.h"

#include <QMetaObject>
#include <QPointF>
#include <QVariantMap>

namespace nuvro::app {
namespace {

// `y` stops at the top of the chart, but the text and the level come from `pct` as reported: a
// reading of 104 has `y` 1 and is still judged as 104.
QVariantMap pointValue(const ChartPoint& p, double now) {
    return {{QStringLiteral("x"), p.x},
            {QStringLiteral("y"), p.y},
            {QStringLiteral("timeText"), qs(momentText(p.observed, now))},
            {QStringLiteral("pctText"), qs(percentText(p.pct))},
            {QStringLiteral("level"), qs(levelName(levelOf(p.pct)))}};
}

QString seriesLabel(HistorySeries series) {
    return series == HistorySeries::five ? qs(windowName(windowLength(WindowSlot::five, {})))
                                         : QStringLiteral("Weekly");
}

// Points and path go over as bare coordinates; the texts of a point are made only when `pointAt`
// asks for them. The peak is the exception and carries its own.
QVariantMap seriesValue(const SeriesChart& s, double now) {
    QVariantList points;
    points.reserve(static_cast<qsizetype>(s.points.size()));
    for (const auto& p : s.points) {
        points.append(QPointF(p.x, p.y));
    }
    QVariantList path;
    path.reserve(static_cast<qsizetype>(s.path.size()));
    for (const auto& p : s.path) {
        path.append(QPointF(p.x, p.y));
    }
    QVariantList resets;
    for (const auto& r : s.resets) {
        resets.append(r.x);
    }
    return {{QStringLiteral("name"), qs(rawValue(s.series))},
            {QStringLiteral("label"), seriesLabel(s.series)},
            {QStringLiteral("points"), points},
            {QStringLiteral("path"), path},
            {QStringLiteral("resets"), resets},
            {QStringLiteral("peak"), s.peak ? QVariant(pointValue(*s.peak, now)) : QVariant()},
            {QStringLiteral("binding"), s.binding},
            {QStringLiteral("limits"), s.limitsReached}};
}

QVariantMap chartValue(const ProviderChart& chart, double now) {
    QVariantList series;
    for (const auto& s : chart.series) {
        series.append(seriesValue(s, now));
    }
    return {{QStringLiteral("provider"), qs(model::rawValue(chart.provider))},
            {QStringLiteral("title"), qs(providerName(chart.provider))},
            {QStringLiteral("summary"), qs(chart.summary)},
            {QStringLiteral("note"), qs(chart.note)},
            {QStringLiteral("series"), series}};
}

}  // namespace

HistoryPage::HistoryPage(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    worker_.setMaxThreadCount(1);
    worker_.setObjectName(QStringLiteral("nuvro.history"));
    // New figures were most likely kept by the history too, and may bind differently.
    for (auto signal : {&AppModel::claudeChanged, &AppModel::openaiChanged}) {
        // Nothing is read while the page is closed; a change missed here is picked up by the read
        // `open` starts.
        connect(&model_, signal, this, [this] {
            if (open_) {
                request();
            }
        });
    }
    // Showing or hiding a provider needs no new read, since `readings_` holds the readings of
    // every provider.
    for (auto signal : {&AppModel::showClaudeChanged, &AppModel::showOpenAIChanged}) {
        connect(&model_, signal, this, &HistoryPage::rebuild);
    }
    rebuild();
}

HistoryPage::~HistoryPage() {
    // The order matters: the new number makes a job that has just started return before it calls
    // the reader, `clear` drops those still waiting, and the wait covers one already running,
    // whose lambda uses `this`.
    ++generation_;
    worker_.clear();
    worker_.waitForDone();
}

void HistoryPage::setReader(Reader reader) {
    reader_ = std::move(reader);
    if (open_) {
        request();
    }
}

QString HistoryPage::span() const {
    return qs(rawValue(kHistorySpans[static_cast<std::size_t>(span_)]));
}

void HistoryPage::setSpan(const QString& raw) {
    const auto span = historySpanFrom(raw.toStdString());
    if (!span) {
        return;
    }
    // Has to follow the order of `kHistorySpans`, which `span`, `request` and `rebuild` index with
    // `span_`.
    const int index = *span == HistorySpan::week ? 0 : 1;
    if (index == span_) {
        return;
    }
    span_ = index;
    emit spanChanged();
    // What is at hand shows over the new span at once; the read fills it in.
    rebuild();
    if (open_) {
        request();
    }
}

QVariantList HistoryPage::spanOptions() {
    QVariantList options;
    for (const auto span : kHistorySpans) {
        options.append(QVariantMap{{QStringLiteral("value"), qs(rawValue(span))},
                                   {QStringLiteral("label"), qs(label(span))}});
    }
    return options;
}

void HistoryPage::open() {
    open_ = true;
    request();
}

void HistoryPage::close() {
    open_ = false;
    // Without a new number, an answer still running or already queued would refill `readings_`
    // after the page closed. As that answer is now dropped, loading has to be ended here.
    ++generation_;
    worker_.clear();
    setLoading(false);
    // A month of readings is worth letting go while no one looks; opening reads them again.
    readings_ = {};
    // Assigning an empty list keeps the vector's capacity, so the memory is only given back by
    // asking for it.
    readings_.shrink_to_fit();
}

void HistoryPage::request() {
    const auto generation = ++generation_;
    // Taken once for both the start of the read and `readAt_`, so the readings asked for cover
    // just the span that is drawn: for 7 days, `since` is `now` - 604800.
    const double now = model_.now();
    if (!reader_) {
        received(generation, {}, now);
        return;
    }
    // Requests still waiting are overtaken by this one.
    worker_.clear();
    setLoading(true);
    const double since = now - spanSeconds(kHistorySpans[static_cast<std::size_t>(span_)]);
    // The job holds its own copy of the reader, so `setReader` can replace `reader_` while a read
    // runs.
    worker_.start([this, reader = reader_, generation, since, now] {
        if (generation_.load() != generation) {
            return;
        }
        // Stays empty when the reader throws and is sent all the same, so that `received` ends the
        // loading state.
        std::vector<HistoryPoint> readings;
        try {
            readings = reader(since);
        } catch (...) {
            // A store that cannot be read has no history to show; nothing may escape a worker.
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, readings = std::move(readings), now]() mutable {
                received(generation, std::move(readings), now);
            },
            Qt::QueuedConnection);
    });
}

void HistoryPage::received(unsigned long long generation, std::vector<HistoryPoint> readings,
                           double readAt) {
    // Loading is left alone here: either a newer request is still to answer, or `close` has
    // already ended it.
    if (generation != generation_.load()) {
        return;
    }
    readings_ = std::move(readings);
    readAt_ = readAt;
    setLoading(false);
    rebuild();
}

void HistoryPage::rebuild() {
    const auto span = kHistorySpans[static_cast<std::size_t>(span_)];
    // Two clocks are in use: the binding window is judged at the present moment, while charts,
    // ticks and texts are placed at `readAt_`. A rebuild an hour after the read thus leaves the
    // points where they were.
    const double now = model_.now();
    std::vector<ProviderChart> built;
    QVariantList charts;
    bool empty = true;
    for (const auto provider : model::kProviders) {
        if (!(provider == model::Provider::claude ? model_.showClaude() : model_.showOpenAI())) {
            continue;
        }
        const auto& usage = provider == model::Provider::claude ? model_.claude() : model_.openai();
        built.push_back(providerChart(provider, readings_, span, readAt_,
                                      usage ? bindingWindow(*usage, now) : std::nullopt));
        charts.append(chartValue(built.back(), readAt_));
        for (const auto& s : built.back().series) {
            empty = empty && !s.first;
        }
    }
    QVariantList ticks;
    for (const auto& tick : dayTicks(span, readAt_)) {
        ticks.append(
            QVariantMap{{QStringLiteral("x"), tick.x}, {QStringLiteral("text"), qs(tick.text)}});
    }
    // Replaced even when the lists below come out equal, and before the signal, so a `pointAt`
    // call made in answer to `chartsChanged` finds the new charts.
    built_ = std::move(built);
    if (charts != charts_ || ticks != ticks_ || empty != empty_) {
        charts_ = std::move(charts);
        ticks_ = std::move(ticks);
        empty_ = empty;
        emit chartsChanged();
    }
}

void HistoryPage::setLoading(bool on) {
    if (loading_ != on) {
        loading_ = on;
        emit loadingChanged();
    }
}

// Null for an unknown name and for a hidden provider, which `rebuild` skips. The pointer goes into
// `built_`, so it holds only until the next `rebuild`.
const ProviderChart* HistoryPage::chartOf(const QString& provider) const {
    const auto which = model::providerFrom(provider.toStdString());
    for (const auto& chart : built_) {
        if (which && chart.provider == *which) {
            return &chart;
        }
    }
    return nullptr;
}

QVariant HistoryPage::pointAt(const QString& provider, const QString& series, double x,
                              int by) const {
    const ProviderChart* chart = chartOf(provider);
    const auto which = historySeriesFrom(series.toStdString());
    if (chart == nullptr || !which) {
        return {};
    }
    const SeriesChart& s = chart->series[*which == HistorySeries::five ? 0 : 1];
    const auto index = pointIndexAt(s, x, by);
    if (!index) {
        return {};
    }
    // Uses `readAt_` rather than the present, so the time is worded as it is for the peak in
    // `charts_`.
    QVariantMap value = pointValue(s.points[*index], readAt_);
    value[QStringLiteral("index")] = static_cast<int>(*index);
    // What the hover label and a screen reader say: "5-hour session 92% · Tue 14:05".
    value[QStringLiteral("text")] = seriesLabel(s.series) + QLatin1Char(' ') +
                                    value.value(QStringLiteral("pctText")).toString() +
                                    QStringLiteral(" \u00b7 ") +
                                    value.value(QStringLiteral("timeText")).toString();
    return value;
}

}  // namespace nuvro::app
