#include "app/demo/demo_history.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nuvro::app {
namespace {

constexpr std::int64_t kStep = 15 * 60;
constexpr std::int64_t kFive = 5 * 3600;
constexpr std::int64_t kWeek = 7 * 86'400;

// A fixed scramble of a number (splitmix64's finaliser): the same window always gets the same
// appetite, without any state.
double share(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return static_cast<double>(x >> 11) / static_cast<double>(1ULL << 53);
}

double tenths(double value) {
    return std::round(value * 10) / 10;
}

// Working hours (UTC, so the story is the same wherever it runs) use a window up fast.
bool working(std::int64_t t) {
    const std::int64_t hour = (t % 86'400) / 3600;
    return hour >= 8 && hour < 19;
}

// The share of a week's working time that has passed from `weekStart` to `t`: the week's figure
// climbs by day and stays flat by night.
double workedShare(std::int64_t weekStart, std::int64_t t) {
    constexpr std::int64_t kDay = 86'400;
    constexpr std::int64_t kFrom = 8 * 3600;
    constexpr std::int64_t kTo = 19 * 3600;
    const std::int64_t days = (t - weekStart) / kDay;
    const std::int64_t today = std::clamp((t - weekStart) % kDay, kFrom, kTo) - kFrom;
    return static_cast<double>(days * (kTo - kFrom) + today) / (7 * (kTo - kFrom));
}

struct Appetite {
    std::uint64_t salt;
    double week;  // the share of the week used by its end
};

history::HistoryRow row(model::Provider provider, std::string window, std::int64_t t,
                        double percent, std::int64_t reset) {
    return history::HistoryRow{.provider = provider,
                               .window = std::move(window),
                               .observed = t,
                               .percent = tenths(std::clamp(percent, 0.0, 100.0)),
                               .reset = reset,
                               .source = std::string(model::rawValue(model::Origin::demo))};
}

}  // namespace

std::vector<history::HistoryRow> demoPast(double now) {
    const auto end = static_cast<std::int64_t>(std::floor(now));
    const std::int64_t first = (end - kWeek) / kStep * kStep + kStep;
    std::vector<history::HistoryRow> rows;
    for (std::int64_t t = first; t < end; t += kStep) {
        const std::int64_t fiveStart = t / kFive * kFive;
        const std::int64_t weekStart = t / kWeek * kWeek;
        const double intoFive = static_cast<double>(t - fiveStart) / kFive;
        for (const auto& [provider, appetite] :
             {std::pair{model::Provider::claude, Appetite{1, 0.82}},
              std::pair{model::Provider::openai, Appetite{2, 0.46}}}) {
            // Between 0.15 and 1.25 of a window by its end: the busiest reach the limit early.
            const double hunger =
                0.15 + 1.1 * share(static_cast<std::uint64_t>(fiveStart) * 4 + appetite.salt);
            const double five = 100 * hunger * intoFive * (working(fiveStart) ? 1 : 0.3);
            const double week = 100 * appetite.week * workedShare(weekStart, t);
            rows.push_back(row(provider, "five", t, five, fiveStart + kFive));
            rows.push_back(row(provider, "week", t, week, weekStart + kWeek));
            if (provider == model::Provider::claude) {
                rows.push_back(row(provider, history::scopedWindow("Sonnet"), t, 0.6 * week,
                                   weekStart + kWeek));
            }
        }
    }
    return rows;
}

}  // namespace nuvro::app
