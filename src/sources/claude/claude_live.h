#pragma once

#include "link/engine_hooks.h"
#include "model/usage.h"
#include "sources/backoff.h"
#include "sources/claude/claude_signin.h"
#include "support/activity_log.h"
#include "support/clock.h"
#include "support/http.h"
#include "support/locations.h"
#include "support/processes.h"
#include "support/result.h"
#include "support/settings_store.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One live request for the user's Claude plan usage with Claude Code's OAuth sign-in, renewing
// the sign-in before the request when it is about to expire and once more after a refusal.

namespace nuvro::sources {

/// Path of the usage endpoint on the Claude API host (`SettingsStore::claudeAPIHost`).
inline constexpr std::string_view kClaudeUsagePath = "/api/oauth/usage";
/// Path of the OAuth token endpoint on the Claude sign-in host (`SettingsStore::claudeAuthHost`).
inline constexpr std::string_view kClaudeTokenPath = "/v1/oauth/token";
/// The Claude Code version named in the user agent when none can be found.
inline constexpr std::string_view kClaudeFallbackVersion = "2.1.290";
/// The reason given when the sign-in holds no access token (or an empty one: Claude Code empties
/// its sign-in on logout).
inline constexpr std::string_view kClaudeNoAccount = "Claude Code has no Claude account signed in";
/// The reason given when the sign-in has expired and this process may not renew it.
inline constexpr std::string_view kClaudeWaitingForRenewal =
    "Waiting for Claude Code to renew its sign-in";
/// The reason given when the usage endpoint refused the sign-in for a missing scope (a long-lived
/// setup token carries only the inference scope); no request is made again until it changes.
inline constexpr std::string_view kClaudeScopeMissing =
    "This sign-in cannot read usage: sign in with Claude Code's /login";
/// The reason given when a reply names neither a 5-hour nor a weekly percentage.
inline constexpr std::string_view kClaudeNoWindows = "usage reply had no windows";
/// The reason that goes with figures.
inline constexpr std::string_view kClaudeLiveReason = "live";
/// The `source` of figures from the usage endpoint.
inline constexpr std::string_view kClaudeLiveSource = "Anthropic live";

/// Where Claude Code's program is looked for by default, in order: "~/.local/bin/claude",
/// "/opt/homebrew/bin/claude", "/usr/local/bin/claude".
std::vector<std::filesystem::path> defaultClaudeExecutables();

/// Everything the Claude source reaches the outside through, so tests can point it at a
/// temporary folder, fake tools, a fake clock and a loopback server. Only `clock` and `settings`
/// must be given; the rest default to the real system.
struct ClaudeSourceConfig {
    support::Clock& clock;
    /// Hosts (`claudeAPIHost`, `claudeAuthHost`), the OAuth client and "claudeWeeklyAnchor".
    support::SettingsStore& settings;
    SecretStore& secrets = defaultSecretStore();
    /// Receives one line per change worth knowing; never a token.
    std::function<void(std::string)> log = support::activityLog;
    /// Claude Code's folder; absent: `support::claudeConfigDir()`, asked on every read so a
    /// changed `CLAUDE_CONFIG_DIR` is followed.
    std::optional<std::filesystem::path> configDir;
    /// The Claude desktop app's folder (its usage history file).
    std::filesystem::path appDir = support::claudeAppDir();
    /// Candidate Claude Code programs for the version in the user agent, tried in order.
    std::vector<std::filesystem::path> claudeExecutables = defaultClaudeExecutables();
    /// False for a process that only reads (the command line without a running copy): it never
    /// spends the refresh token, so it can never race the app or Claude Code for it. An expired
    /// sign-in then gives `kClaudeWaitingForRenewal` without any request.
    bool mayRenew = true;
    /// Whether Claude Code runs now. While it does, this app never renews: Claude Code holds the
    /// same single-use refresh token in memory, and when two renewals present it the server
    /// revokes the whole sign-in, signing out both programs.
    std::function<bool()> claudeCodeRuns = support::claudeCodeRuns;
    /// Spreads the waits after "too many requests" (`tooManyRequestsWait`); -1 to 1.
    std::function<double()> jitter = randomJitter;
};

/// The file whose lock every renewal holds for its whole read, renew and write-back: "claude-
/// renewal.lock" beside the settings file.
std::filesystem::path claudeRenewalLockFile(const support::SettingsStore& settings);

/// The reason text for a failed exchange with either endpoint: "usage request refused (HTTP
/// <code>[, <kind>])" plus " - connect Claude again" for 400 and 401; "usage request failed
/// (<transport kind>)" or "usage request failed (unreadable reply)" otherwise.
std::string claudeFailureReason(const support::HTTPFailure& failure);

/// Live usage requests and sign-in renewal for one `ClaudeSource`.
///
/// Thread safety: not shared; every call comes from the engine's usage queue. Calls block for
/// the tool runs and for up to four 20-second requests.
class ClaudeLive {
public:
    explicit ClaudeLive(ClaudeSourceConfig config);

    /// "claude-code/<version>", the version from the first Claude Code program's "--version"
    /// ("2.1.290" without one); worked out on first use and kept for the life of the object.
    const std::string& claudeAgent();

    /// The first candidate that is an executable file; absent when none is.
    std::optional<std::filesystem::path> findClaudeExecutable() const;

    /// Renews `signIn` with its refresh token and writes the result back where it came from,
    /// holding the lock of `claudeRenewalLockFile` throughout. Gives the sign-in to use from now
    /// on; absent when no renewal could be made (no refresh token, a reply without an access
    /// token, or one that may not be made now: Claude Code runs, or another renewal holds the
    /// lock; `waitingForClaudeCode` then tells so); the stored sign-in without a request when it
    /// already holds a different access token, and the stored one instead of ours when it
    /// changed while we renewed (ours is dropped: the store's is the newer). Fails when the token
    /// endpoint could not be asked or refused. A refused write-back does not lose the renewal: it
    /// is kept in memory and used (and written back again at every later read) while the store
    /// still holds the sign-in it replaced; the log warns once per streak of failed write-backs.
    support::Result<std::optional<ClaudeSignIn>, support::HTTPFailure> renewClaudeSignIn(
        const ClaudeSignIn& signIn);

    /// True when the last renewal was not made because it would not have been safe.
    bool waitingForClaudeCode() const { return waiting_; }

    /// One live request: reads the sign-in, renews it first when `forceRenewal` or when it has
    /// expired (never while it is still valid), asks the usage endpoint, and renews once and
    /// asks again after a 401. A renewal that may not be made now gives no figures and
    /// `kClaudeWaitingForRenewal`. Figures come with "live" and `source` "Anthropic live"
    /// (`observed` left 0).
    ///
    /// When the endpoint refuses even a token renewed in the same call, the sign-in is spent:
    /// from then on no renewal is made (each would spend another refresh token for nothing)
    /// until the stored sign-in is changed by another program (Claude Code signing in again; our
    /// own write-backs do not count), `allowRenewal` is called, or `forceRenewal` is given.
    /// Requests with the token in hand go on meanwhile.
    ///
    /// A 403 for a missing scope gives `kClaudeScopeMissing`, and so does every later call,
    /// without a request, until the stored sign-in changes or `allowRenewal` is called.
    link::ClaudeReading fetchClaudeLive(bool forceRenewal);

    /// Lifts the hold on renewals after a refusal, and on requests after a scope refusal (the
    /// user connects Claude again).
    void allowRenewal() {
        refused_.reset();
        scopeRefused_.reset();
    }

    /// Seconds the last call's 429 reply asked to wait (Retry-After); absent otherwise.
    std::optional<double> retryAfter() const { return retryAfter_; }
    /// True when the last `fetchClaudeLive` was answered 429 ("too many requests").
    bool tooManyRequests() const { return tooManyRequests_; }

    const ClaudeSourceConfig& config() const { return config_; }
    /// Claude Code's folder as it is now.
    std::filesystem::path configDir() const;

private:
    // A renewed sign-in that could not be written back yet, and the access token the store held
    // when it was made: while the store still holds that token, ours is the newer one.
    struct Unsaved {
        ClaudeSignIn signIn;
        std::optional<std::string> storedToken;
    };

    ClaudeSignIn readSignIn() const;
    /// The sign-in in use: the stored one, or the renewal not yet written back (tried again).
    ClaudeSignIn currentSignIn();
    bool save(const ClaudeSignIn& signIn) const;
    void noteFailure(const support::HTTPFailure& failure);

    ClaudeSourceConfig config_;
    std::optional<std::string> agent_;
    std::optional<Unsaved> unsaved_;
    bool unsavedWarned_ = false;               // the warning of this failure streak was logged
    std::optional<std::string> storedToken_;   // the store's access token at the last read
    std::size_t storedFingerprint_ = 0;        // the store's tokens at the last read
    bool waiting_ = false;                     // the last renewal waited for Claude Code
    std::optional<std::size_t> refused_;       // the stored tokens a refusal was made with
    std::optional<std::size_t> scopeRefused_;  // the stored tokens that lack the usage scope
    std::optional<double> retryAfter_;
    bool tooManyRequests_ = false;
};

}  // namespace nuvro::sources
