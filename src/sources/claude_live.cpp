#include "sources/claude_live.h"

#include "model/unicode_text.h"
#include "model/utf8.h"
#include "support/json_readers.h"
#include "support/locations.h"
#include "support/tool_runner.h"

#include <unicode/uchar.h>

#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <regex>
#include <system_error>
#include <utility>

namespace nuvro::sources {
namespace {

constexpr double kRequestTimeout = 20;          // seconds, both endpoints
constexpr double kRenewalMarginMs = 1'800'000;  // renew when expiring within 30 minutes
constexpr double kDefaultLifetime = 3600;       // seconds, when the token reply gives none
constexpr std::size_t kPlanLimit = 15;          // characters
constexpr std::size_t kScopedNameLimit = 15;    // characters
constexpr std::string_view kBetaHeader = "anthropic-beta";
constexpr std::string_view kBetaValue = "oauth-2025-04-20";

double roundedPercent(double pct) {
    return std::round(pct * 10.0) / 10.0;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view firstCharacters(std::string_view text, std::size_t count) {
    return text.substr(0, model::graphemePrefixBytes(text, count));
}

// Letters and digits of any script, space, '.' and '-'; everything else (ill-formed bytes
// included) is dropped.
std::string keepNameCharacters(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const auto decoded = model::decodeUTF8(text);
        const auto c = static_cast<UChar32>(decoded.codePoint);
        if (decoded.valid && (u_isalpha(c) || u_isdigit(c) || c == ' ' || c == '.' || c == '-')) {
            out.append(text.substr(0, decoded.length));
        }
        text.remove_prefix(decoded.length);
    }
    return out;
}

std::string upperCased(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const auto decoded = model::decodeUTF8(text);
        if (decoded.valid) {
            model::appendUTF8(
                out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(decoded.codePoint))));
        }
        text.remove_prefix(decoded.length);
    }
    return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A window from a percentage member and a "resets_at" member of the same object.
std::optional<model::UsageWindow> windowFrom(const nlohmann::json& object,
                                             std::string_view pctKey) {
    const auto pct = support::jsonNumber(support::jsonMember(object, pctKey));
    if (!pct) {
        return std::nullopt;
    }
    return model::UsageWindow{roundedPercent(*pct),
                              support::jsonTimestamp(support::jsonMember(object, "resets_at"))};
}

std::optional<std::string> scopedName(const nlohmann::json& limit) {
    const nlohmann::json* model = nullptr;
    if (const auto* scope = support::jsonMember(limit, "scope")) {
        model = support::jsonMember(*scope, "model");
    }
    std::string name;
    if (model != nullptr) {
        if (auto display = support::jsonText(support::jsonMember(*model, "display_name"))) {
            name = std::move(*display);
        } else if (auto id = support::jsonText(support::jsonMember(*model, "id"))) {
            name = std::move(*id);
        }
    }
    const auto kept = keepNameCharacters(name);
    const auto trimmed = trimSpacesAndTabs(firstCharacters(kept, kScopedNameLimit));
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// Whole seconds, truncated toward zero; times from texts are not range-checked, so clamp.
std::int64_t wholeSeconds(double seconds) {
    constexpr double kLimit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(seconds, -kLimit, kLimit));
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

bool isLoopbackHost(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The refresh token travels in the request body, which the HTTP helper's own guard (headers and
// URL credentials only) does not see: it may go over plain HTTP only to this machine.
bool safeForSecrets(const std::string& url) {
    std::string lower = url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.rfind("https://", 0) == 0) {
        return true;
    }
    if (lower.rfind("http://", 0) != 0) {
        return false;
    }
    std::string authority = url.substr(7, url.find_first_of("/?#", 7) - 7);
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    std::string host;
    if (!authority.empty() && authority.front() == '[') {
        host = authority.substr(0, authority.find(']') + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    return isLoopbackHost(host);
}

}  // namespace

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

model::ProviderUsage parseClaudeLimits(const nlohmann::json& reply) {
    model::ProviderUsage usage;
    bool fiveSet = false;
    bool weekSet = false;

    const auto* limits = support::jsonMember(reply, "limits");
    if (limits != nullptr && limits->is_array() &&
        std::all_of(limits->begin(), limits->end(), [](const auto& e) { return e.is_object(); })) {
        for (const auto& limit : *limits) {
            const auto pct = support::jsonNumber(support::jsonMember(limit, "percent"));
            if (!pct) {
                continue;
            }
            const auto kind = support::jsonText(support::jsonMember(limit, "kind")).value_or("");
            const auto reset = support::jsonTimestamp(support::jsonMember(limit, "resets_at"));
            if (kind == "weekly_scoped") {
                if (auto name = scopedName(limit)) {
                    usage.scoped.push_back(
                        {std::move(*name), roundedPercent(*pct), reset ? wholeSeconds(*reset) : 0});
                }
            } else if (kind == "session") {
                usage.five = {roundedPercent(*pct), reset};
                fiveSet = true;
            } else if (kind == "weekly_all") {
                usage.week = {roundedPercent(*pct), reset};
                weekSet = true;
            }
        }
    }

    // The older reply form, for windows the list did not give.
    if (const auto* five = support::jsonMember(reply, "five_hour"); five && !fiveSet) {
        if (auto window = windowFrom(*five, "utilization")) {
            usage.five = *window;
        }
    }
    if (const auto* week = support::jsonMember(reply, "seven_day"); week && !weekSet) {
        if (auto window = windowFrom(*week, "utilization")) {
            usage.week = *window;
        }
    }
    return usage;
}

std::optional<std::string> claudePlanText(const nlohmann::json& document) {
    const auto section = oauthSection(document);
    auto tier = support::jsonText(support::jsonMember(section, "rateLimitTier"));
    if (!tier) {
        tier = support::jsonText(support::jsonMember(section, "subscriptionType"));
    }
    std::string text = tier.value_or("");
    replaceAll(text, "default_claude_", "");
    std::replace(text.begin(), text.end(), '_', ' ');
    const auto upper = upperCased(trimSpacesAndTabs(text));
    const auto plan = firstCharacters(upper, kPlanLimit);
    if (plan.empty()) {
        return std::nullopt;
    }
    return std::string(plan);
}

ClaudeLive::ClaudeLive(ClaudeSourceConfig config) : config_(std::move(config)) {}

std::filesystem::path ClaudeLive::configDir() const {
    return config_.configDir ? *config_.configDir : support::claudeConfigDir();
}

ClaudeSignIn ClaudeLive::readSignIn() const {
    return readClaudeSignIn(config_.secrets, configDir());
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
            const auto result = support::runTool(program->string(), {"--version"});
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
    auto section = oauthSection(*signIn.document);
    const auto refreshToken = support::jsonText(support::jsonMember(section, "refreshToken"));
    if (!refreshToken) {
        return Renewal{};
    }

    // Claude Code (or a connect flow) may have renewed in the meantime; a refresh token is
    // usually good for one use only, so spending it again would sign both programs out.
    auto stored = readSignIn();
    if (stored.document) {
        const auto storedToken = oauthAccessToken(*stored.document);
        const auto heldToken = oauthAccessToken(*signIn.document);
        if (storedToken && (!heldToken || *heldToken != *storedToken)) {
            return Renewal{std::move(stored)};
        }
    }

    const auto url = config_.settings.claudeAuthHost() + std::string(kClaudeTokenPath);
    if (!safeForSecrets(url)) {
        return support::HTTPFailure{
            support::TransportFailure{"insecure", "sign-in renewal only over https"}};
    }
    const nlohmann::json body = {{"grant_type", "refresh_token"},
                                 {"refresh_token", *refreshToken},
                                 {"client_id", config_.settings.claudeOAuthClientId()}};
    auto reply = support::requestJSON(url, {{"User-Agent", claudeAgent()}}, body, kRequestTimeout);
    if (!reply) {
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
    const bool saved =
        saveClaudeSignIn(config_.secrets, configDir(), document, signIn.inKeychain, signIn.account);
    config_.log(saved ? "Claude sign-in renewed"
                      : "Claude sign-in renewed (WARNING: could not save it back for Claude Code)");
    return Renewal{ClaudeSignIn{std::move(document), signIn.inKeychain, signIn.account,
                                signIn.inKeychain ? "keychain" : "file"}};
}

UsageReading ClaudeLive::fetchClaudeLive(bool forceRenewal) {
    auto signIn = readSignIn();
    if (!signIn.document) {
        return {std::nullopt, signIn.origin};
    }
    if (!oauthAccessToken(*signIn.document)) {
        return {std::nullopt, std::string(kClaudeNoAccount)};
    }

    // Replaces the sign-in in hand with a renewed one; false (with the reason) when it failed.
    std::string reason;
    auto renew = [&]() {
        auto renewed = renewClaudeSignIn(signIn);
        if (!renewed) {
            reason = claudeFailureReason(renewed.error());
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
    if (forceRenewal || config_.clock.now() * 1000.0 > expiresAt - kRenewalMarginMs) {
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
            usage.source = "Anthropic live";
            return {std::move(usage), std::string(kClaudeLiveReason)};
        }
        const auto* http = std::get_if<model::HTTPError>(&reply.error());
        if (http == nullptr || http->code != 401 || renewedAfterRefusal) {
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
