#pragma once

#include "model/usage.h"
#include "sources/backoff.h"
#include "sources/claude/claude_live.h"
#include "statusline/status_line.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The Claude figures the engine asks for on every usage tick: a live request at most once per
// polling interval, merged with the newest sample of the Claude desktop app's usage history.

namespace nuvro::sources {

/// Name of the desktop app's usage history file in its folder.
inline constexpr std::string_view kClaudeAppHistoryFile = "plan-usage-history.json";

/// The newest usable sample of the desktop app's usage history.
struct AppSample {
    double at = 0;               ///< When taken, seconds since 1970.
    std::optional<double> five;  ///< Percent used of the 5-hour window.
    std::optional<double> week;  ///< Percent used of the weekly window.
};

/// The last successful live reading and when it was taken (seconds since 1970).
struct LiveFigures {
    model::ProviderUsage usage;
    double at = 0;
};

/// One candidate figure for a window.
struct ClaudeWindowReading {
    double at = 0;                ///< When observed, seconds since 1970.
    double pct = 0;               ///< Share used, percent.
    std::optional<double> reset;  ///< Reset time of the window, seconds since 1970.
    std::string source;           ///< "Anthropic live" or "Claude app".
};

/// What the merge works from; `now` in seconds since 1970.
struct ClaudeMergeInput {
    double now = 0;
    std::optional<LiveFigures> live;
    std::optional<AppSample> sample;
    /// The stored "claudeWeeklyAnchor"; absent when not stored as a number.
    std::optional<double> anchor;
};

/// What the merge decided.
struct ClaudeMergeResult {
    std::optional<model::ProviderUsage> usage;  ///< Absent when no window has a figure.
    std::optional<double> anchorToStore;        ///< The weekly reset to remember, when known.
};

/// Merges the live reading and the desktop-app sample, taking for each window the freshest
/// figure that belongs to the current window (pure; see `ClaudeSource::currentUsage`).
ClaudeMergeResult mergeClaudeReadings(const ClaudeMergeInput& input);

/// The newest usable sample of "plan-usage-history.json" in `appDir`; absent when the file is
/// missing, unreadable, not a regular file, over 16 MiB, not a JSON object, or holds no usable
/// sample.
std::optional<AppSample> readClaudeAppHistory(const std::filesystem::path& appDir);

/// The Claude usage source; created once by the engine.
///
/// Thread safety: `currentUsage` runs on the engine's usage queue only (one call at a time).
/// `hasLive`, `requestRenewal` and `allowRenewal` may be called from any thread.
class ClaudeSource {
public:
    explicit ClaudeSource(ClaudeSourceConfig config);

    /// The figures for this tick. Sends a live request when one is due (at most one per
    /// max(`interval`, 60) seconds of steady time, or after the Retry-After of a 429 reply when
    /// that is longer, up to an hour; at once after `requestRenewal`), then merges. The reason
    /// is "live" after a successful request, else that request's failure reason, repeated
    /// between requests. Logs "Claude live usage: ..." once per change of reason.
    link::ClaudeReading currentUsage(double interval);

    /// True while a live reading is held (it is dropped by the first failed request more than
    /// 1800 s after the last success).
    bool hasLive() const { return liveHeld_.load(); }

    /// Makes the next `currentUsage` send a live request at once, renewing the sign-in first.
    void requestRenewal() { renewNow_.store(true); }

    /// Makes the next `currentUsage` send a live request within the interval, provided 5 s have
    /// passed since the last one and no Retry-After holds requests back (someone asked for fresh
    /// figures).
    void requestNow() { askNow_.store(true); }

    /// Lifts, at the next `currentUsage`, the hold on renewals that a refused sign-in puts in
    /// place (`ClaudeLive::fetchClaudeLive`): the user is connecting Claude again.
    void allowRenewal() { allowRenewal_.store(true); }

    /// The user agent for Claude requests (worked out once).
    const std::string& claudeAgent() { return live_.claudeAgent(); }
    /// The desktop app's newest sample, from the configured folder.
    std::optional<AppSample> readClaudeAppHistory() const;

    /// Figures Claude Code's status-line command handed over, taken at the next `currentUsage`
    /// as a live reading (source "Claude Code status line"). While the last of them is younger
    /// than `kStatusLineFresh` seconds, no usage request is made: Claude Code's own replies are
    /// fresher than ours could be. Safe from any thread.
    void takeStatusLine(const statusline::Figures& figures);
    static constexpr double kStatusLineFresh = 300;

private:
    void takeGiven(const statusline::Figures& figures, double now, double steady);

    ClaudeLive live_;
    std::optional<LiveFigures> lastLive_;
    double lastLiveSteady_ = 0;                   // steady time of the last success
    double nextLive_ = support::kNeverHappened;   // steady time the next request is due
    double lastAsked_ = support::kNeverHappened;  // steady time of the last request
    TooManyRequestsPause pause_;
    std::string lastWhy_;
    std::atomic<bool> renewNow_{false};
    std::atomic<bool> askNow_{false};
    std::atomic<bool> allowRenewal_{false};
    std::atomic<bool> liveHeld_{false};
    std::mutex givenMutex_;
    std::optional<statusline::Figures> given_;      // guarded by givenMutex_
    double givenSteady_ = support::kNeverHappened;  // steady time of the last figures taken
};

}  // namespace nuvro::sources
