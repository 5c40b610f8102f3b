#pragma once

// Claude's and OpenAI's usage endpoints on a loopback server whose answers follow a mode the test
// sets, read by the real sources (`ClaudeSource`, `OpenAISource`) from sign-ins in a private
// folder: what the engine gets from a misbehaving network is what the source layer makes of it.

#include "link/engine_hooks.h"
#include "sources/claude/claude_signin.h"
#include "sources/claude/claude_source.h"
#include "sources/engine_sources.h"
#include "sources/openai/openai_source.h"
#include "support/settings_store.h"
#include "testing/fake_clock.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::testing {

/// How both endpoints answer.
enum class StormMode {
    good,         // figures that move with the clock
    tooMany,      // 429 with Retry-After and a JSON error
    slow,         // good figures, held back until 40 s of the fake clock have passed
    serverError,  // 503 with an HTML page that echoes the request's Authorization header
    html,         // 200 with an HTML sign-in page (a captive portal or a proxy)
    truncated,    // 200 with the good JSON cut off half way
};
inline constexpr std::size_t kStormModes = 6;

/// Figures the good answers give instead of the moving ones (both providers alike).
struct StormFigures {
    double five = 0;
    double week = 0;
    long long fiveReset = 0;  ///< seconds since 1970
    long long weekReset = 0;
};

/// The providers under a storm. Owns the loopback server, the sign-ins and the sources.
///
/// Thread safety: `setMode`, `holdingReplyAt`, `served` and `history` may be called from any
/// thread; the sources are the engine's and are used from its usage queue only. The destructor
/// ends held replies at once.
class ProviderStorm {
public:
    static constexpr const char* kClaudeToken = "sk-ant-oat01-SOAK-secret-claude-access";
    static constexpr const char* kClaudeRefresh = "sk-ant-ort01-SOAK-secret-claude-refresh";
    static constexpr const char* kCodexToken = "SOAK-secret-codex-access";
    /// Seconds of the fake clock a slow reply is held back.
    static constexpr double kSlowSeconds = 40;

    /// `log` receives the sources' log lines (any thread).
    ProviderStorm(FakeClock& clock, std::function<void(std::string)> log);
    ~ProviderStorm();
    ProviderStorm(const ProviderStorm&) = delete;
    ProviderStorm& operator=(const ProviderStorm&) = delete;

    void setMode(StormMode mode) { mode_.store(mode); }
    /// Good answers give these figures from now on; none goes back to figures that move with
    /// the clock.
    void setFigures(std::optional<StormFigures> figures) {
        std::lock_guard lock(figuresMutex_);
        figures_ = figures;
    }
    /// Good answers of one endpoint give exactly `body` from now on (a reply of a shape the
    /// figures cannot say); none goes back to the figures.
    void setBody(bool openai, std::optional<std::string> body) {
        std::lock_guard lock(figuresMutex_);
        bodies_[openai ? 1 : 0] = std::move(body);
    }
    /// Whether a reply is held back at steady time `now`, to be released later on the clock.
    /// Once the clock reaches its release, the reply is on its way in real time.
    bool holdingReplyAt(double now) const { return slow_.load() > 0 && now < slowUntil_.load(); }
    /// Requests answered in `mode` so far, by Claude's (false) or OpenAI's (true) endpoint.
    int served(StormMode mode, bool openai) const;

    /// Every request answered so far: steady time of arrival, "claude" or "openai", the mode.
    std::vector<std::string> history() const {
        std::lock_guard lock(historyMutex_);
        return history_;
    }

    link::UsageSources& sources() { return *sources_; }
    /// Every secret of the sign-ins, for scanning what must never hold one.
    std::vector<std::string> secrets() const { return {kClaudeToken, kClaudeRefresh, kCodexToken}; }

private:
    Reply answer(const ReceivedRequest& request, bool openai);
    std::string goodBody(bool openai) const;

    FakeClock& clock_;
    TempDir dir_;
    std::atomic<StormMode> mode_{StormMode::good};
    std::atomic<int> slow_{0};
    std::atomic<double> slowUntil_{0};  // steady time the held reply goes out
    std::atomic<bool> stopping_{false};
    std::array<std::atomic<int>, 2 * kStormModes> served_{};
    mutable std::mutex figuresMutex_;
    std::optional<StormFigures> figures_;
    std::array<std::optional<std::string>, 2> bodies_;
    mutable std::mutex historyMutex_;
    std::vector<std::string> history_;
    std::unique_ptr<support::SettingsStore> settings_;
    sources::NoSecretStore secretStore_;
    std::unique_ptr<sources::ClaudeSource> claude_;
    std::unique_ptr<sources::OpenAISource> openai_;
    std::unique_ptr<sources::EngineSources> sources_;
    // Declared last so it stops first: its handlers use everything above.
    LoopbackServer server_;
};

}  // namespace nuvro::testing
