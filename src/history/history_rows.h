#pragma once

#include "model/usage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the usage history holds, and the pure rules of what is written when.

namespace nuvro::history {

/// One figure as the history keeps it.
struct HistoryRow {
    model::Provider provider = model::Provider::claude;
    /// "five", "week", or "scoped:" followed by the model's name ("scoped:Sonnet").
    std::string window;
    std::int64_t observed = 0;          ///< When the figure was read, whole seconds since 1970.
    double percent = 0;                 ///< Share used, percent (may pass 100).
    std::optional<std::int64_t> reset;  ///< When the window resets, whole seconds since 1970.
    std::string source;                 ///< `model::rawValue(Origin)`: "live", "claude-app", ...

    bool operator==(const HistoryRow&) const = default;
};

/// The window name of a model limit: "scoped:" and the model's name.
std::string scopedWindow(const std::string& modelName);

/// An unchanged figure is written again once this many seconds have passed since its last row,
/// so a flat figure still leaves a trace.
inline constexpr double kFlatEvery = 15 * 60;
/// A reset time that moves by at most this many seconds is the same reset: sources that give
/// the time left rather than the time place it a second either way from poll to poll.
inline constexpr std::int64_t kResetSlack = 60;
/// Rows are kept this long, in days, and pruned at most once in `kPruneEvery` seconds.
inline constexpr int kKeepDays = 400;
inline constexpr double kPruneEvery = 86'400;

/// The rows `snapshot` offers at wall-clock `now`: per provider its 5-hour window, its long
/// window and each model limit that carries a percentage, in that order. A window whose reset
/// has passed with no reading since is left out: its 0 is worked out, not read, and the reset
/// time on its earlier rows already says when it fell. A figure without its own observation
/// time takes the provider's, else `now`. Pure.
std::vector<HistoryRow> rowsOf(const model::UsageSnapshot& snapshot, double now);

/// What the store last wrote for one window during this run.
struct LastWritten {
    double percent = 0;
    std::optional<std::int64_t> reset;
    std::int64_t observed = 0;
    double at = 0;  ///< Wall-clock seconds of the write.
};

/// Whether `row` is written at wall-clock `now`, after `last` (absent: nothing was written for
/// its window yet): at once when its percentage or reset changed (a reset by more than
/// `kResetSlack`); unchanged, once `kFlatEvery` has passed since the last write or the clock went
/// back before it, and only when the figure was read again since (the same reading twice adds
/// nothing). Pure.
bool isDue(const std::optional<LastWritten>& last, const HistoryRow& row, double now);

/// Whether the rows older than `kKeepDays` are pruned at `now`, the last pruning having been at
/// `prunedAt` (0: never): once `kPruneEvery` has passed, or at once when the clock went back
/// before it. Pure.
bool isPruneDue(double prunedAt, double now);

}  // namespace nuvro::history
