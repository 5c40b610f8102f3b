/*
 * Turns usage readings into what a history chart draws: for a provider two series with a line,
 * points, resets and a sentence in words, plus day marks for the axis. providerChart() picks one
 * provider's readings, seriesChart() filters and sorts them, scans them once for peak, resets and
 * limits and then thins them for drawing, and historySummary() puts the results into words. The
 * words rest on all readings in the span, not the thinned ones. Times are seconds since the epoch,
 * and x runs from 0 at the span's start to 1 at now.
 */
#include "app/pages/history_chart.h"

#include "app/rules/account_texts.h"
#include "app/rules/format.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace nuvro::app {
namespace {

constexpr double kDay = 86400;

std::optional<double> finiteReset(const HistoryPoint& p) {
    return p.reset && std::isfinite(*p.reset) ? p.reset : std::nullopt;
}

bool atLimit(double pct) {
    return pct >= 100;
}

// Which readings of a series too long to draw whole are drawn: per slice of the span its lowest
// and highest in their order, so peaks, limits and the falls of resets all stay; and the first
// and last.
std::vector<bool> thinned(const std::vector<ChartPoint>& all) {
    if (all.size() <= kMaxDrawnPoints) {
        return std::vector<bool>(all.size(), true);
    }
    // The first and the last reading take two of the allowed points and each slice takes at most
    // two, so the total stays within kMaxDrawnPoints.
    const std::size_t slices = (kMaxDrawnPoints - 2) / 2;
    std::vector<bool> keep(all.size(), false);
    keep.front() = true;
    keep.back() = true;
    std::size_t i = 0;
    while (i < all.size()) {
        // x is 1.0 for a reading taken right now, which would land one slice past the end; min
        // puts it in the last one.
        const auto slice = [&](std::size_t at) {
            return std::min(slices - 1, static_cast<std::size_t>(std::max(0.0, all[at].x) *
                                                                 static_cast<double>(slices)));
        };
        const std::size_t here = slice(i);
        std::size_t low = i;
        std::size_t high = i;
        std::size_t j = i;
        // Relies on the readings being in order of time, so that the members of a slice stand next
        // to each other. The strict comparisons keep the earliest of equals; in a flat slice low
        // and high are the same reading and only one is kept.
        for (; j < all.size() && slice(j) == here; ++j) {
            low = all[j].pct < all[low].pct ? j : low;
            high = all[j].pct > all[high].pct ? j : high;
        }
        keep[low] = true;
        keep[high] = true;
        i = j;
    }
    return keep;
}

std::string windowWords(HistorySeries series) {
    return series == HistorySeries::five ? "5-hour session" : "weekly";
}

// "at 14:05" within a day, else "on Tue 14:05" or "on Jul 9 14:05".
std::string whenWords(double when, double now) {
    return (std::abs(now - when) < kDay ? "at " : "on ") + momentText(when, now);
}

std::string timesWords(int n) {
    if (n == 1) {
        return "once";
    }
    if (n == 2) {
        return "twice";
    }
    return std::to_string(n) + " times";
}

std::string seriesWords(const SeriesChart& s, double now) {
    const std::string name = windowWords(s.series);
    if (!s.first) {
        return "no " + name + " readings";
    }
    std::string text = name + " ";
    if (s.first == s.last) {
        text += "read " + percentText(s.first->pct) + " " + whenWords(s.first->observed, now);
    } else if (!s.resets.empty()) {
        // After a reset, comparing the first reading with the last would pass a fresh window off
        // as a fall, so the peak is told instead.
        text += "peaked at " + percentText(s.peak->pct) + " " + whenWords(s.peak->observed, now);
    } else {
        const std::string from = percentText(s.first->pct);
        const std::string to = percentText(s.last->pct);
        // Compared as rounded: 41.6 and 42.3 both become 42 and read as stayed, where the raw
        // values would count as a rise.
        const double a = std::round(s.first->pct);
        const double b = std::round(s.last->pct);
        text += a == b ? "stayed at " + to
                       : std::string(b > a ? "rose" : "fell") + " from " + from + " to " + to;
    }
    if (s.limitsReached > 0) {
        text += ", reached the limit " + timesWords(s.limitsReached);
    }
    return text;
}

}  // namespace

std::string_view rawValue(HistorySpan span) {
    return span == HistorySpan::week ? "7d" : "30d";
}

std::optional<HistorySpan> historySpanFrom(std::string_view raw) {
    for (const auto span : kHistorySpans) {
        if (rawValue(span) == raw) {
            return span;
        }
    }
    return std::nullopt;
}

std::string_view label(HistorySpan span) {
    return span == HistorySpan::week ? "7 days" : "30 days";
}

double spanSeconds(HistorySpan span) {
    return (span == HistorySpan::week ? 7 : 30) * kDay;
}

std::string_view rawValue(HistorySeries series) {
    return series == HistorySeries::five ? "five" : "week";
}

std::optional<HistorySeries> historySeriesFrom(std::string_view raw) {
    for (const auto series : kHistorySeries) {
        if (rawValue(series) == raw) {
            return series;
        }
    }
    return std::nullopt;
}

SeriesChart seriesChart(HistorySeries series, const std::vector<HistoryPoint>& readings,
                        HistorySpan span, double now) {
    const double length = spanSeconds(span);
    const double since = now - length;
    SeriesChart chart;
    chart.series = series;

    std::vector<HistoryPoint> mine;
    for (const auto& p : readings) {
        // A time or figure that is not finite would upset the sort and the places on the axis, so
        // it is dropped here. Both ends of the span count.
        if (p.window == rawValue(series) && std::isfinite(p.observed) && std::isfinite(p.pct) &&
            p.observed >= since && p.observed <= now) {
            mine.push_back(p);
        }
    }
    std::stable_sort(mine.begin(), mine.end(),
                     [](const auto& a, const auto& b) { return a.observed < b.observed; });

    const auto place = [&](double at) { return std::clamp((at - since) / length, 0.0, 1.0); };
    std::vector<ChartPoint> all;
    all.reserve(mine.size());
    // Where a window is known to have reset between two readings, the line holds the earlier
    // figure until then and drops to 0 there, as the figure itself did: by the reading after.
    std::vector<std::pair<std::size_t, std::array<ChartPoint, 2>>> steps;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        const HistoryPoint& cur = mine[i];
        all.push_back(
            {place(cur.observed), std::clamp(cur.pct, 0.0, 100.0) / 100, cur.observed, cur.pct});
        if (!chart.peak || cur.pct > chart.peak->pct) {
            chart.peak = all.back();
        }
        bool resetHere = false;
        if (i > 0) {
            const HistoryPoint& prev = mine[i - 1];
            const auto before = finiteReset(prev);
            const auto after = finiteReset(cur);
            // Either sign is enough: the reported reset time moved on by more than kResetSlack, or
            // the figure fell by at least kResetFall to near zero. The second also catches
            // readings without a reset time.
            const bool later = before && after && *after > *before + kResetSlack;
            const bool fell = prev.pct >= cur.pct + kResetFall && cur.pct <= kNearZero;
            if (later || fell) {
                resetHere = true;
                // The old window ended at its reset time when that passed between the readings.
                const bool between = before && *before >= prev.observed && *before <= cur.observed;
                // Say a reset is found between 80 read at 10:00, due to reset at 12:00, and 5 read
                // at 13:00: the line holds 80 until 12:00, drops to 0 there and climbs to 5 by
                // 13:00. If the reset time is unknown or lies outside the two readings, the reset
                // is placed at the later one and no step is added.
                const double at = between ? *before : cur.observed;
                chart.resets.push_back({place(at), at});
                if (between) {
                    const double held = std::clamp(prev.pct, 0.0, 100.0) / 100;
                    steps.push_back(
                        {i, {{{place(at), held, at, prev.pct}, {place(at), 0, at, 0}}}});
                }
            }
        }
        // Counts arrivals at the limit, not readings there: 80, 100, 100, 0, 100 counts two. A
        // reset in between makes a second 100 count again even though no lower figure was read.
        if (atLimit(cur.pct) && (i == 0 || resetHere || !atLimit(mine[i - 1].pct))) {
            ++chart.limitsReached;
        }
    }
    if (!all.empty()) {
        chart.first = all.front();
        chart.last = all.back();
    }
    const std::vector<bool> keep = thinned(all);
    auto step = steps.begin();
    for (std::size_t k = 0; k < all.size(); ++k) {
        // A step is filed under the reading after it and goes into the path just before that
        // reading, even if thinning left the reading out. Steps join the path only; points holds
        // real readings.
        for (; step != steps.end() && step->first <= k; ++step) {
            chart.path.insert(chart.path.end(), step->second.begin(), step->second.end());
        }
        if (keep[k]) {
            chart.points.push_back(all[k]);
            chart.path.push_back(all[k]);
        }
    }
    return chart;
}

ProviderChart providerChart(model::Provider provider, const std::vector<HistoryPoint>& readings,
                            HistorySpan span, double now,
                            const std::optional<ShownWindow>& binding) {
    std::vector<HistoryPoint> mine;
    for (const auto& p : readings) {
        if (p.provider == provider) {
            mine.push_back(p);
        }
    }
    ProviderChart chart;
    chart.provider = provider;
    for (std::size_t i = 0; i < kHistorySeries.size(); ++i) {
        chart.series[i] = seriesChart(kHistorySeries[i], mine, span, now);
    }
    if (binding) {
        // The indices stand for five and week, so kHistorySeries has to keep that order. A scoped
        // window has no series here, so it is told in the note.
        switch (binding->slot) {
            case WindowSlot::five:
                chart.series[0].binding = true;
                break;
            case WindowSlot::week:
                chart.series[1].binding = true;
                break;
            case WindowSlot::scoped:
                chart.note = "The " + binding->name + " limit binds now.";
                break;
        }
    }
    chart.summary = historySummary(provider, span, chart.series, now);
    return chart;
}

std::string historySummary(model::Provider provider, HistorySpan span,
                           const std::array<SeriesChart, 2>& series, double now) {
    std::string text =
        std::string(providerName(provider)) + ", last " + std::string(label(span)) + ": ";
    std::size_t resets = 0;
    bool any = false;
    for (const auto& s : series) {
        resets += s.resets.size();
        any = any || s.first.has_value();
    }
    if (!any) {
        return text + "no readings.";
    }
    for (const auto& s : series) {
        text += seriesWords(s, now) + "; ";
    }
    if (resets == 0) {
        text += "no resets";
    } else {
        text += std::to_string(resets) + (resets == 1 ? " reset" : " resets");
    }
    return text + ".";
}

std::optional<std::size_t> pointIndexAt(const SeriesChart& chart, double x, int by) {
    if (chart.points.empty()) {
        return std::nullopt;
    }
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < chart.points.size(); ++i) {
        if (std::abs(chart.points[i].x - x) < std::abs(chart.points[nearest].x - x)) {
            nearest = i;
        }
    }
    const auto last = static_cast<long long>(chart.points.size()) - 1;
    // Signed arithmetic, since an unsigned 0 plus -1 would wrap. With five points, a step of 1
    // from index 4 stays at 4 and a step of -1 from index 0 stays at 0.
    return static_cast<std::size_t>(std::clamp(static_cast<long long>(nearest) + by, 0LL, last));
}

std::vector<DayTick> dayTicks(HistorySpan span, double now) {
    const double length = spanSeconds(span);
    const double since = now - length;
    std::vector<DayTick> ticks;
    // Casting a value that is not finite or is too large to time_t is undefined, so such a now
    // gives no ticks.
    if (!std::isfinite(now) || std::abs(now) > 1e15) {
        return ticks;
    }
    std::time_t t = static_cast<std::time_t>(std::floor(since));
    std::tm day{};
    if (localtime_r(&t, &day) == nullptr) {
        return ticks;
    }
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    // mktime works the days (and summer time) out: each step is the next local midnight.
    for (int i = 0; i < 32; ++i) {
        // mktime carries a day past the month's end over, so July 32 becomes August 1. It may also
        // move an hour that summer time skips, hence the hour is set back to 0 each round, and -1
        // lets it decide on summer time itself.
        day.tm_mday += 1;
        day.tm_hour = 0;
        day.tm_isdst = -1;
        const std::time_t midnight = std::mktime(&day);
        if (midnight == static_cast<std::time_t>(-1) || static_cast<double>(midnight) > now) {
            break;
        }
        const auto at = static_cast<double>(midnight);
        if (span == HistorySpan::week) {
            ticks.push_back({(at - since) / length, dayText(at, false)});
        } else if (day.tm_wday == 1) {
            ticks.push_back({(at - since) / length, dayText(at, true)});
        }
    }
    return ticks;
}

}  // namespace nuvro::app
