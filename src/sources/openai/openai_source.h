#pragma once

#include "model/usage.h"
#include "sources/backoff.h"
#include "sources/openai/session_index.h"
#include "sources/openai/session_tail_cache.h"
#include "support/activity_log.h"
#include "support/clock.h"
#include "support/settings_store.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::sources {

/// What `OpenAISource` works with; every outside dependency can be replaced in tests.
struct OpenAISourceConfig {
    support::Clock& clock;
    support::SettingsStore& settings;  ///< Gives the ChatGPT backend host (`chatGPTHost`).
    std::function<void(std::string)> log = support::activityLog;
    /// Codex's folder (holds "auth.json" and "sessions"); absent: `support::codexHome()`, asked
    /// on every use so a changed `CODEX_HOME` applies.
    std::optional<std::filesystem::path> codexHome;
    std::string appVersion = "0.1";  ///< Goes into the live request's User-Agent.
    /// How the session log list is kept between calls.
    SessionIndexOptions sessionIndex;
    /// Spreads the waits after "too many requests" (`tooManyRequestsWait`); -1 to 1.
    std::function<double()> jitter = randomJitter;
};

/// Totals of the session-log work, for measuring.
struct SessionLogCounters {
    std::uint64_t tailsRead = 0;       ///< Log tails searched by reading (whole or appended part).
    std::uint64_t tailsGrown = 0;      ///< Of those, searches of only what was appended.
    std::uint64_t tailsUnchanged = 0;  ///< Searches answered from the last one, reading nothing.
    std::uint64_t bytesRead = 0;       ///< Bytes read from the logs.
    std::uint64_t linesParsed = 0;
    std::uint64_t fullWalks = 0;  ///< Whole-tree walks of the "sessions" folder.
    std::uint64_t stats = 0;      ///< Session files stat'ed (by the list and by the searches).
};

/// OpenAI figures for the engine: the live feed at most once per polling interval, else the
/// newest rate-limit record in Codex's session logs, keeping the last figures obtained; and the
/// Codex session activity letters.
///
/// Thread safety: none needed and none given, but for `requestNow`. The engine's usage queue
/// makes every call; the object must not be used from two threads at once.
class OpenAISource {
public:
    explicit OpenAISource(OpenAISourceConfig config);

    OpenAISource(const OpenAISource&) = delete;
    OpenAISource& operator=(const OpenAISource&) = delete;

    /// The last figures obtained, after asking the live feed when `interval` seconds (60 at
    /// least; also when the clock was set back) have passed since the last request, and the
    /// session logs when the live feed gave nothing. Absent until some figures were found; then
    /// never cleared. Logs "OpenAI source: <text>" whenever the source text changes.
    std::optional<model::ProviderUsage> currentUsage(double interval);

    /// Makes the next `currentUsage` ask the live feed even within the interval, provided 5 s
    /// have passed since the last request (someone asked for fresh figures). Safe from any
    /// thread.
    void requestNow() { askNow_.store(true); }

    /// Up to 6 letters, one per session log written in the last 1800 s among the 8 newest, newest
    /// first: 'w' working, 't' task done, 'e' error, 'i' idle. Empty when there are none. A log
    /// unchanged since the last call costs one stat.
    std::string codexActivity();

    /// The newest `count` session logs, newest first; empty when "sessions" cannot be read.
    std::vector<SessionFile> recentSessionLogs(std::size_t count);

    /// Figures from the rate-limit record with the greatest "timestamp" text among the 6 newest
    /// session logs (each searched from its end; one unchanged since the last call costs one
    /// stat); absent when none has a usable record.
    std::optional<model::ProviderUsage> usageFromSessionLogs();

    /// The source text last logged: "-" before the first poll, then "live feed",
    /// "Codex logs (<reason>)" or "nothing yet (<reason>)".
    const std::string& lastSource() const { return lastSrc_; }
    /// What the user must do before the live feed can answer, as its last request found (its
    /// sign-in lacks a scope, or cannot be read where Codex keeps it); empty when nothing.
    const std::string& problem() const { return problem_; }

    SessionLogCounters counters() const;

private:
    std::filesystem::path codexHome() const;

    OpenAISourceConfig config_;
    SessionIndex index_;
    std::optional<model::ProviderUsage> cache_;
    std::size_t scopeRefused_ = 0;
    std::string problem_;  // the sign-in the live feed refused for a missing scope
    double next_ = support::kNeverHappened;   // steady time the next live request is due
    double asked_ = support::kNeverHappened;  // steady time of the last live request
    TooManyRequestsPause pause_;
    std::atomic<bool> askNow_{false};
    std::string lastSrc_ = "-";
    // The last search's answer per log, for the files of the last call only.
    TailCache<LifecycleEvent> activityTails_;
    TailCache<RateLimitRecord> rateLimitTails_;
};

}  // namespace nuvro::sources
