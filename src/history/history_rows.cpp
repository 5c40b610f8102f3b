/*
 * Turns a usage snapshot into history rows and judges when a row or a pruning is due. rowsOf walks
 * the providers and hands each window to addWindow, which drops those without a usable percentage;
 * the store then puts each row to isDue beside what it last wrote for that window. No state is
 * kept here: the clock and the last write come in as arguments.
 */
#include "history/history_rows.h"

#include <cmath>
#include <cstdlib>

namespace nuvro::history {
namespace {

// Rounds down rather than toward zero: 12.9 gives 12 and -0.5 gives -1.
std::int64_t wholeSeconds(double seconds) {
    return static_cast<std::int64_t>(std::floor(seconds));
}

void addWindow(std::vector<HistoryRow>& rows, model::Provider provider, std::string name,
               const model::UsageWindow& window, double fallbackObserved, double now) {
    const model::UsageWindow at = model::windowAt(window, now);
    if (!at.pct || at.resetPassed || !std::isfinite(*at.pct)) {
        return;
    }
    HistoryRow row;
    row.provider = provider;
    row.window = std::move(name);
    row.observed = wholeSeconds(at.observed > 0 ? at.observed : fallbackObserved);
    row.percent = *at.pct;
    if (at.reset && std::isfinite(*at.reset)) {
        row.reset = wholeSeconds(*at.reset);
    }
    row.source = std::string(model::rawValue(at.origin));
    rows.push_back(std::move(row));
}

}  // namespace

std::string scopedWindow(const std::string& modelName) {
    return "scoped:" + modelName;
}

std::vector<HistoryRow> rowsOf(const model::UsageSnapshot& snapshot, double now) {
    std::vector<HistoryRow> rows;
    for (const model::Provider provider : model::kProviders) {
        const auto& usage = snapshot.usage(provider);
        if (!usage) {
            continue;
        }
        const double fallback = usage->observed > 0 ? usage->observed : now;
        addWindow(rows, provider, "five", usage->five, fallback, now);
        addWindow(rows, provider, "week", usage->week, fallback, now);
        // Model limits are read with the provider's figures, as the views take them.
        for (const auto& limit : usage->scoped) {
            model::UsageWindow window{.pct = limit.pct, .observed = usage->observed};
            // A reset of 0 or less counts as unknown and stays absent, so no row claims a reset in
            // 1970.
            if (limit.reset > 0) {
                window.reset = static_cast<double>(limit.reset);
            }
            addWindow(rows, provider, scopedWindow(limit.name), window, fallback, now);
        }
    }
    return rows;
}

bool isDue(const std::optional<LastWritten>& last, const HistoryRow& row, double now) {
    if (!last) {
        return true;
    }
    // Presence is compared first, so the subtraction runs only when both sides hold a value. With
    // a last reset of 1000, 1060 is the same reset and 1061 a new one.
    const bool resetMoved = last->reset.has_value() != row.reset.has_value() ||
                            (row.reset && std::llabs(*row.reset - *last->reset) > kResetSlack);
    if (row.percent != last->percent || resetMoved) {
        return true;
    }
    if (row.observed <= last->observed) {
        return false;
    }
    // Last written at 1000, a flat figure is due from 1900 on, and also at 990, where the clock
    // went back.
    return now - last->at >= kFlatEvery || now < last->at;
}

bool isPruneDue(double prunedAt, double now) {
    return now - prunedAt >= kPruneEvery || now < prunedAt;
}

}  // namespace nuvro::history
