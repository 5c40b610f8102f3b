#pragma once

#include "app/pages/history_page.h"
#include "app/rules/figures.h"
#include "model/usage.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::app {

// What the History page draws and says, from the readings alone: pure functions of their input
// (with `now` inside), so the page only converts them for QML.

/// The spans the page offers, in picker order.
enum class HistorySpan { week, month };
inline constexpr std::array kHistorySpans = {HistorySpan::week, HistorySpan::month};

/// "7d" or "30d".
std::string_view rawValue(HistorySpan span);
std::optional<HistorySpan> historySpanFrom(std::string_view raw);
/// "7 days" or "30 days".
std::string_view label(HistorySpan span);
/// The span's length in seconds.
double spanSeconds(HistorySpan span);

/// The windows drawn per provider.
enum class HistorySeries { five, week };
inline constexpr std::array kHistorySeries = {HistorySeries::five, HistorySeries::week};

/// "five" or "week": the window names of `HistoryPoint`.
std::string_view rawValue(HistorySeries series);
std::optional<HistorySeries> historySeriesFrom(std::string_view raw);

/// A fall from at least this many points above to `kNearZero` or less is a reset.
inline constexpr double kResetFall = 5;
inline constexpr double kNearZero = 1;
/// A reset time later than the one before by more than this (seconds) is a new window; less is
/// the jitter of a reset worked out from a countdown.
inline constexpr double kResetSlack = 15 * 60;
/// At most this many points are drawn per series (each of as many slices of the span keeps its
/// lowest and highest reading), about a point per pixel of the chart.
inline constexpr std::size_t kMaxDrawnPoints = 600;

/// One reading placed for drawing: `x` over the span and `y` over 0..100 %, each 0..1 (a figure
/// above 100 % drawn at the top); `pct` as it was reported.
struct ChartPoint {
    double x = 0;
    double y = 0;
    double observed = 0;
    double pct = 0;

    bool operator==(const ChartPoint&) const = default;
};

/// Where a window started again: `at` seconds since 1970, `x` over the span.
struct ResetMark {
    double x = 0;
    double at = 0;

    bool operator==(const ResetMark&) const = default;
};

/// One window's readings over the span.
struct SeriesChart {
    HistorySeries series = HistorySeries::five;
    /// The readings drawn, oldest first: every one, or `kMaxDrawnPoints` at most.
    std::vector<ChartPoint> points;
    /// The line through them, which drops to 0 at each reset whose time is known.
    std::vector<ChartPoint> path;
    std::vector<ResetMark> resets;
    /// The first and last reading in the span, and the highest (the earliest of equal ones).
    std::optional<ChartPoint> first;
    std::optional<ChartPoint> last;
    std::optional<ChartPoint> peak;
    /// How many times the figure came to 100 % or more (again after a reset or a fall below).
    int limitsReached = 0;
    /// Its figure is the one that binds now.
    bool binding = false;
};

/// A shown provider's chart.
struct ProviderChart {
    model::Provider provider = model::Provider::claude;
    std::array<SeriesChart, 2> series;  ///< in `kHistorySeries` order
    std::string summary;                ///< `historySummary`
    /// "The Sonnet limit binds now." when a model limit binds, which no line draws; else empty.
    std::string note;
};

/// `series`' chart from a provider's readings (other windows are left out, and so are readings
/// outside [now - span, now] and those whose time or figure is not a finite number).
/// A reset is where the reset time moved later by more than `kResetSlack`, or the figure fell
/// from at least `kResetFall` points above to `kNearZero` or less; it is marked at the old reset
/// time when that lies between the two readings, else at the later reading.
SeriesChart seriesChart(HistorySeries series, const std::vector<HistoryPoint>& readings,
                        HistorySpan span, double now);

/// `provider`'s chart from the readings (of every provider); `binding` is its binding window
/// now (`bindingWindow` on the current figures), if any.
ProviderChart providerChart(model::Provider provider, const std::vector<HistoryPoint>& readings,
                            HistorySpan span, double now,
                            const std::optional<ShownWindow>& binding);

/// The chart in one sentence: "Claude, last 7 days: 5-hour session peaked at 92% on Tue 14:05,
/// reached the limit once; weekly rose from 12% to 61%; 3 resets." A window that started again
/// in the span says its peak, one that did not how it moved; "no readings" without any.
std::string historySummary(model::Provider provider, HistorySpan span,
                           const std::array<SeriesChart, 2>& series, double now);

/// The drawn point of `chart` nearest to `x`, then `by` points on, kept within the series;
/// its index. Absent without points.
std::optional<std::size_t> pointIndexAt(const SeriesChart& chart, double x, int by);

/// The day lines of the span in local time: every midnight over 7 days ("Tue"), every Monday's
/// over 30 days ("Jul 9").
struct DayTick {
    double x = 0;
    std::string text;

    bool operator==(const DayTick&) const = default;
};
std::vector<DayTick> dayTicks(HistorySpan span, double now);

}  // namespace nuvro::app
