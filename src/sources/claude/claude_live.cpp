#include "sources/claude/claude_live.h"

#include "sources/claude/claude_limits.h"
#include "support/json_readers.h"
#include "support/locations.h"
#include "support/shutdown.h"
#include "support/tool_runner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <system_error>
#include <thread>
#include <utility>

namespace nuvro::sources {
namespace {

constexpr double kRequestTimeout = 20;     // seconds, both endpoints
constexpr double kLockWaitSeconds = 10;    // for another renewal of ours to finish
constexpr double kDefaultLifetime = 3600;  // seconds, when the token reply gives none
constexpr std::string_view kBetaHeader = "anthropic-beta";
constexpr std::string_view kBetaValue = "oauth-2025-04-20";

// Tells whether the store's sign-in changed, without keeping its tokens around.
std::size_t signInFingerprint(const ClaudeSignIn& signIn) {
    if (!signIn.document) {
        return 0;
    }
    const auto section = oauthSection(*signIn.document);
    const auto access = support::jsonText(support::jsonMember(section, "accessToken"));
    const auto refresh = support::jsonText(support::jsonMember(section, "refreshToken"));
    return std::hash<std::string>{}(access.value_or("") + '\n' + refresh.value_or("")) | 1;
}

// Milliseconds since 1970 as a 64-bit count; a lifetime too large for it saturates.
std::int64_t expiryMillis(double nowSeconds, double lifetimeSeconds) {
    const double ms = std::trunc(nowSeconds * 1000.0 + lifetimeSeconds * 1000.0);
    if (!(ms < 9.2e18)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (!(ms > -9.2e18)) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(ms);
}

// An exclusive lock on `file` for as long as it lives; `held` false when it could not be had
// within `seconds` (or the app began to quit).
class RenewalLock {
public:
    RenewalLock(const std::filesystem::path& file, double seconds) {
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd_ < 0) {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds));
        while (!(held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0) && errno != EBADF &&
               std::chrono::steady_clock::now() < deadline && !support::shuttingDown()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~RenewalLock() {
        if (fd_ >= 0) {
            ::close(fd_);  // drops the lock
        }
    }
    RenewalLock(const RenewalLock&) = delete;
    RenewalLock& operator=(const RenewalLock&) = delete;

    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace

std::filesystem::path claudeRenewalLockFile(const support::SettingsStore& settings) {
    return settings.file().parent_path() / "claude-renewal.lock";
}

std::vector<std::filesystem::path> defaultClaudeExecutables() {
    return {support::homeDir() / ".local/bin/claude", "/opt/homebrew/bin/claude",
            "/usr/local/bin/claude"};
}

std::string claudeFailureReason(const support::HTTPFailure& failure) {
    if (const auto* http = std::get_if<model::HTTPError>(&failure)) {
        std::string reason = "usage request refused (HTTP " + std::to_string(http->code);
        if (!http->kind.empty()) {
            reason += ", " + http->kind;
        }
        reason += ")";
        if (http->code == 400 || http->code == 401) {
            reason += " - connect Claude again";
        }
        return reason;
    }
    if (const auto* transport = std::get_if<support::TransportFailure>(&failure)) {
        return "usage request failed (" + transport->kind + ")";
    }
    return "usage request failed (unreadable reply)";
}

ClaudeLive::ClaudeLive(ClaudeSourceConfig config) : config_(std::move(config)) {}

std::filesystem::path ClaudeLive::configDir() const {
    return config_.configDir ? *config_.configDir : support::claudeConfigDir();
}

ClaudeSignIn ClaudeLive::readSignIn() const {
    return readClaudeSignIn(config_.secrets, configDir());
}

bool ClaudeLive::save(const ClaudeSignIn& signIn) const {
    return signIn.document && saveClaudeSignIn(config_.secrets, configDir(), *signIn.document,
                                               signIn.inKeychain, signIn.account);
}

ClaudeSignIn ClaudeLive::currentSignIn() {
    auto stored = readSignIn();
    storedToken_ = stored.document ? oauthAccessToken(*stored.document) : std::nullopt;
    storedFingerprint_ = signInFingerprint(stored);
    if (!unsaved_) {
        return stored;
    }
    if (!stored.document || storedToken_ != unsaved_->storedToken) {
        // Written back meanwhile, or replaced or removed by another program: the store wins.
        unsaved_.reset();
        unsavedWarned_ = false;
        return stored;
    }
    // The store still holds what was renewed away from: ours is newer. Write it back again.
    if (!save(unsaved_->signIn)) {
        return unsaved_->signIn;
    }
    config_.log("Claude sign-in saved back for Claude Code");
    ClaudeSignIn ours = std::move(unsaved_->signIn);
    unsaved_.reset();
    unsavedWarned_ = false;
    const bool wasRefused = refused_ && *refused_ == storedFingerprint_;
    storedToken_ = oauthAccessToken(*ours.document);
    storedFingerprint_ = signInFingerprint(ours);
    if (wasRefused) {
        refused_ = storedFingerprint_;  // our own write-back is no new sign-in
    }
    return ours;
}

void ClaudeLive::noteFailure(const support::HTTPFailure& failure) {
    if (const auto* http = std::get_if<model::HTTPError>(&failure);
        http != nullptr && http->code == 429) {
        tooManyRequests_ = true;
        retryAfter_ = http->retryAfter;
    }
}

std::optional<std::filesystem::path> ClaudeLive::findClaudeExecutable() const {
    for (const auto& candidate : config_.claudeExecutables) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

const std::string& ClaudeLive::claudeAgent() {
    if (!agent_) {
        std::string version(kClaudeFallbackVersion);
        if (const auto program = findClaudeExecutable()) {
            // A version is one short line; a program that hangs or floods must not hold polling.
            const auto result =
                support::runTool(program->string(), {"--version"}, std::nullopt,
                                 {.seconds = 5, .outputBytes = std::size_t{64} * 1024});
            static const std::regex pattern(R"(\d+\.\d+\.\d+)");
            std::smatch match;
            if (std::regex_search(result.output, match, pattern)) {
                version = match.str();
            }
        }
        agent_ = "claude-code/" + version;
    }
    return *agent_;
}

support::Result<std::optional<ClaudeSignIn>, support::HTTPFailure> ClaudeLive::renewClaudeSignIn(
    const ClaudeSignIn& signIn) {
    using Renewal = std::optional<ClaudeSignIn>;
    if (!signIn.document) {
        return Renewal{};
    }
    waiting_ = false;
    auto section = oauthSection(*signIn.document);
    const auto refreshToken = support::jsonText(support::jsonMember(section, "refreshToken"));
    if (!refreshToken || refreshToken->empty() || !config_.mayRenew) {
        return Renewal{};
    }

    // The server rotates the refresh token at every renewal and, when a spent one comes back,
    // revokes the whole sign-in. So: one renewal of ours at a time, from the read to the write.
    const RenewalLock lock(claudeRenewalLockFile(config_.settings), kLockWaitSeconds);
    if (!lock.held()) {
        waiting_ = true;
        return Renewal{};
    }
    // Claude Code (or a connect flow) may have renewed in the meantime.
    auto stored = currentSignIn();
    if (stored.document) {
        const auto storedToken = oauthAccessToken(*stored.document);
        const auto heldToken = oauthAccessToken(*signIn.document);
        if (storedToken && (!heldToken || *heldToken != *storedToken)) {
            return Renewal{std::move(stored)};
        }
    }
    // A running Claude Code holds this very refresh token in memory and renews with it when it
    // needs to: it renews, we read what it writes.
    if (config_.claudeCodeRuns && config_.claudeCodeRuns()) {
        waiting_ = true;
        return Renewal{};
    }
    const std::size_t readFingerprint = storedFingerprint_;

    const auto url = config_.settings.claudeAuthHost() + std::string(kClaudeTokenPath);
    // The refresh token travels in the body, which the HTTP helper's own guard (headers and
    // URL credentials) does not look at.
    if (!support::secretsMayGoTo(url)) {
        return support::HTTPFailure{
            support::TransportFailure{"insecure", "sign-in renewal only over https"}};
    }
    const nlohmann::json body = {{"grant_type", "refresh_token"},
                                 {"refresh_token", *refreshToken},
                                 {"client_id", config_.settings.claudeOAuthClientId()}};
    auto reply = support::requestJSON(url, {{"User-Agent", claudeAgent()}}, body, kRequestTimeout);
    if (!reply) {
        noteFailure(reply.error());
        return reply.error();
    }
    const auto accessToken = support::jsonText(support::jsonMember(*reply, "access_token"));
    if (!accessToken) {
        return Renewal{};
    }

    section["accessToken"] = *accessToken;
    if (auto newRefresh = support::jsonText(support::jsonMember(*reply, "refresh_token"))) {
        section["refreshToken"] = std::move(*newRefresh);
    }
    const auto lifetime =
        support::jsonNumber(support::jsonMember(*reply, "expires_in")).value_or(kDefaultLifetime);
    section["expiresAt"] = expiryMillis(config_.clock.now(), lifetime);

    auto document = *signIn.document;
    document["claudeAiOauth"] = std::move(section);
    ClaudeSignIn renewed{std::move(document), signIn.inKeychain, signIn.account,
                         signIn.inKeychain ? "keychain" : "file"};
    // Written back only over what was read: a sign-in stored meanwhile (Claude Code signing in
    // again) is newer than ours and stays.
    if (auto now = currentSignIn(); now.document && storedFingerprint_ != readFingerprint) {
        config_.log("Claude sign-in changed while renewing; keeping the stored one");
        return Renewal{std::move(now)};
    }
    if (save(renewed)) {
        unsaved_.reset();
        unsavedWarned_ = false;
        config_.log("Claude sign-in renewed");
    } else {
        // The refresh token is spent: the renewal must not be lost with the failed write.
        unsaved_ = Unsaved{renewed, storedToken_};
        config_.log(
            unsavedWarned_
                ? "Claude sign-in renewed"
                : "Claude sign-in renewed (WARNING: could not save it back for Claude Code)");
        unsavedWarned_ = true;
    }
    return Renewal{std::move(renewed)};
}

link::ClaudeReading ClaudeLive::fetchClaudeLive(bool forceRenewal) {
    retryAfter_.reset();
    tooManyRequests_ = false;
    auto signIn = currentSignIn();
    if (forceRenewal || (refused_ && *refused_ != storedFingerprint_)) {
        refused_.reset();  // asked for, or Claude Code signed in again
    }
    if (!signIn.document) {
        return {std::nullopt, signIn.origin};
    }
    if (!oauthAccessToken(*signIn.document)) {
        return {std::nullopt, std::string(kClaudeNoAccount)};
    }
    if (scopeRefused_) {
        // Asking again with a token that lacks the scope only earns the same refusal.
        if (*scopeRefused_ == storedFingerprint_) {
            return {std::nullopt, std::string(kClaudeScopeMissing)};
        }
        scopeRefused_.reset();
    }

    // Replaces the sign-in in hand with a renewed one; false (with the reason) when it failed
    // or may not be made now.
    std::string reason;
    auto renew = [&]() {
        auto renewed = renewClaudeSignIn(signIn);
        if (!renewed) {
            reason = claudeFailureReason(renewed.error());
            return false;
        }
        if (waiting_) {
            reason = std::string(kClaudeWaitingForRenewal);
            return false;
        }
        if (*renewed) {
            signIn = std::move(**renewed);
        }
        return true;
    };

    const auto section = oauthSection(*signIn.document);
    const double expiresAt =
        support::jsonNumber(support::jsonMember(section, "expiresAt")).value_or(0);
    // Renewed only once expired: a token still valid is never renewed away from Claude Code.
    const bool expired = expiresAt > 0 && config_.clock.now() * 1000.0 >= expiresAt;
    if (!config_.mayRenew && expired) {
        return {std::nullopt, std::string(kClaudeWaitingForRenewal)};  // a refusal is certain
    }
    const bool mayRenew = config_.mayRenew && !refused_;
    if (mayRenew && (forceRenewal || expired)) {
        if (!renew()) {
            return {std::nullopt, reason};
        }
    }

    const auto url = config_.settings.claudeAPIHost() + std::string(kClaudeUsagePath);
    bool renewedAfterRefusal = false;
    for (;;) {
        const std::map<std::string, std::string> headers = {
            {"Authorization", "Bearer " + oauthAccessToken(*signIn.document).value_or("")},
            {"User-Agent", claudeAgent()},
            {std::string(kBetaHeader), std::string(kBetaValue)}};
        auto reply = support::requestJSON(url, headers, std::nullopt, kRequestTimeout);
        if (reply) {
            auto usage = parseClaudeLimits(*reply);
            if (!usage.five.pct && !usage.week.pct) {
                return {std::nullopt, std::string(kClaudeNoWindows)};
            }
            usage.plan = claudePlanText(*signIn.document);
            usage.source = std::string(kClaudeLiveSource);
            return {std::move(usage), std::string(kClaudeLiveReason)};
        }
        noteFailure(reply.error());
        const auto* http = std::get_if<model::HTTPError>(&reply.error());
        if (http != nullptr && http->scopeMissing) {
            currentSignIn();
            scopeRefused_ = storedFingerprint_;
            return {std::nullopt, std::string(kClaudeScopeMissing)};
        }
        if (http != nullptr && http->code == 401 && renewedAfterRefusal) {
            // Refused even after a renewal: the sign-in is spent. Renewing on every poll would
            // only spend further refresh tokens.
            currentSignIn();
            refused_ = storedFingerprint_;
        }
        if (http == nullptr || http->code != 401 || renewedAfterRefusal || !mayRenew) {
            return {std::nullopt, claudeFailureReason(reply.error())};
        }
        // The token may have been revoked early: one renewal and one more try.
        renewedAfterRefusal = true;
        if (!renew()) {
            return {std::nullopt, reason};
        }
    }
}

}  // namespace nuvro::sources
