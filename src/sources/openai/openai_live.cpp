#include "sources/openai/openai_live.h"

#include "model/unicode_text.h"
#include "support/http.h"
#include "support/json_readers.h"
#include "support/read_file.h"
#include "support/result.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

namespace nuvro::sources {
namespace {

constexpr double kDayLongSeconds = 86'400;
constexpr double kEarliestReset = 1'577'836'800;  // 2020-01-01T00:00:00Z
constexpr double kLatestReset = 4'102'444'800;    // 2100-01-01T00:00:00Z
constexpr double kRequestTimeout = 15;
constexpr std::size_t kPlanCharacters = 15;

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kPlanNames{{
    {"prolite", "PRO LITE"},
    {"plus", "PLUS"},
    {"pro", "PRO"},
    {"team", "TEAM"},
    {"business", "BUSINESS"},
    {"enterprise", "ENTERPRISE"},
    {"edu", "EDU"},
    {"free", "FREE"},
    {"go", "GO"},
}};

std::string planText(const std::string& planType) {
    const std::string lowered = model::caseMapped(planType, false);
    const auto known = std::find_if(kPlanNames.begin(), kPlanNames.end(),
                                    [&](const auto& entry) { return entry.first == lowered; });
    std::string plan;
    if (known != kPlanNames.end()) {
        plan = known->second;
    } else {
        plan = model::caseMapped(planType, true);
        std::replace(plan.begin(), plan.end(), '_', ' ');
    }
    plan.resize(model::graphemePrefixBytes(plan, kPlanCharacters));
    return plan;
}

// Codex's sign-in from where its config.toml says Codex keeps it, or why there is none.
support::Result<CodexTokens, std::string> readCodexSignIn(
    const std::filesystem::path& codexHome, Keyring& keyring = defaultCodexKeyring()) {
    const CodexCredentialStore store = codexCredentialStore(codexHome);
    std::string reason(kNoCodexSignInReason);
    if (store != CodexCredentialStore::file) {
        auto tokens = readCodexKeyringSignIn(keyring, codexHome);
        if (tokens) {
            return std::move(*tokens);
        }
        if (store == CodexCredentialStore::keyring) {
            // Codex reads nothing else in this mode (and removes auth.json when it saves).
            return std::string(codexKeyringReason(tokens.error()));
        }
        // "auto" falls back to auth.json, as Codex does. Without it, a locked keyring is where
        // the sign-in most likely is; a missing keyring would have made Codex write the file.
        if (tokens.error() == KeyringFailure::locked) {
            reason = codexKeyringReason(tokens.error());
        }
    }
    if (const auto text =
            support::readRegularFile(codexHome / "auth.json", support::kSignInFileLimit)) {
        if (auto tokens = codexTokensFromDocument(*text)) {
            return std::move(*tokens);
        }
    }
    return reason;
}

}  // namespace

std::optional<WindowReading> parseOpenAIWindow(const nlohmann::json* value, double now) {
    if (value == nullptr || !value->is_object()) {
        return std::nullopt;
    }
    const auto pct = support::jsonNumber(support::jsonMember(*value, "used_percent"));
    if (!pct) {
        return std::nullopt;
    }
    std::optional<double> length =
        support::jsonNumber(support::jsonMember(*value, "limit_window_seconds"));
    if (!length) {
        if (const auto minutes =
                support::jsonNumber(support::jsonMember(*value, "window_minutes"))) {
            length = *minutes * 60;
        }
    }
    WindowReading reading;
    reading.windowKind.assign(1, length && *length <= kDayLongSeconds ? '5' : '7');
    reading.pct = *pct;
    if (length && std::isfinite(*length) && *length > 0) {
        reading.length = length;
    }

    std::optional<double> reset = support::jsonNumber(support::jsonMember(*value, "reset_at"));
    if (!reset) {
        reset = support::jsonNumber(support::jsonMember(*value, "resets_at"));
    }
    if (!reset) {
        if (const auto after =
                support::jsonNumber(support::jsonMember(*value, "reset_after_seconds"))) {
            reset = now + *after;
        }
    }
    if (reset && *reset >= kEarliestReset && *reset <= kLatestReset) {
        reading.reset = std::floor(*reset);
    }
    return reading;
}

bool applyOpenAIWindows(model::ProviderUsage& usage, const nlohmann::json* first,
                        const nlohmann::json* second, double now) {
    bool any = false;
    for (const nlohmann::json* value : {first, second}) {
        const auto reading = parseOpenAIWindow(value, now);
        const auto pct = reading ? model::roundedPercent(reading->pct) : std::nullopt;
        if (!pct) {
            continue;  // no usable figure: this window alone stays empty
        }
        model::UsageWindow& window = reading->windowKind == "5" ? usage.five : usage.week;
        window = model::UsageWindow{
            .pct = pct, .reset = reading->reset, .length = reading->length, .observed = now};
        any = true;
    }
    return any;
}

std::optional<model::ProviderUsage> openAIUsageFromReply(const nlohmann::json& reply, double now) {
    model::ProviderUsage usage;
    if (const auto planType = support::jsonText(support::jsonMember(reply, "plan_type"));
        planType && !planType->empty()) {
        usage.plan = planText(*planType);
    }
    const nlohmann::json* rateLimit = support::jsonMember(reply, "rate_limit");
    const nlohmann::json* primary =
        rateLimit ? support::jsonMember(*rateLimit, "primary_window") : nullptr;
    const nlohmann::json* secondary =
        rateLimit ? support::jsonMember(*rateLimit, "secondary_window") : nullptr;
    if (!applyOpenAIWindows(usage, primary, secondary, now)) {
        return std::nullopt;
    }
    usage.source = "live feed";
    usage.observed = now;
    return usage;
}

bool hasCodexSignIn(const std::filesystem::path& codexHome, Keyring& keyring) {
    return readCodexSignIn(codexHome, keyring).ok();
}

OpenAILiveReading fetchOpenAILive(const std::filesystem::path& codexHome, const std::string& host,
                                  std::string_view appVersion, support::Clock& clock,
                                  std::size_t refusedSignIn) {
    const auto signIn = readCodexSignIn(codexHome);
    if (!signIn) {
        // A sign-in Codex keeps where it cannot be read now: the reason says what to do.
        const bool mustAct = signIn.error() != kNoCodexSignInReason;
        return {std::nullopt, signIn.error(), false, std::nullopt, false, 0, mustAct};
    }
    const std::size_t fingerprint = std::hash<std::string>{}(signIn->accessToken) | 1;
    if (fingerprint == refusedSignIn) {
        // The same token lacks the same scope: asking again only earns the same refusal.
        return {
            std::nullopt, std::string(kCodexScopeMissing), false, std::nullopt, true, fingerprint,
            true};
    }
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
    std::string authorization = "Bearer ";
    authorization += signIn->accessToken;
    const std::string userAgent =
        support::appUserAgent(appVersion.empty() ? std::string_view("0.1") : appVersion);
    std::map<std::string, std::string> headers{
        {"Authorization", std::move(authorization)},
        {"User-Agent", userAgent},
    };
    if (signIn->accountId) {
        headers.emplace("ChatGPT-Account-Id", *signIn->accountId);
    }
    const auto reply = support::requestJSON(host + "/backend-api/wham/usage", headers, std::nullopt,
                                            kRequestTimeout);
    if (!reply) {
        if (const auto* status = std::get_if<model::HTTPError>(&reply.error())) {
            if (status->scopeMissing) {
                return {std::nullopt, std::string(kCodexScopeMissing),
                        false,        std::nullopt,
                        true,         fingerprint,
                        true};
            }
            std::string reason = "live feed HTTP ";
            reason += std::to_string(status->code);
            return {std::nullopt, std::move(reason), status->code == 429, status->retryAfter,
                    false,        fingerprint};
        }
        return {std::nullopt, "live feed unavailable", false, std::nullopt, false, fingerprint};
    }

    auto usage = openAIUsageFromReply(*reply, clock.now());
    if (!usage) {
        return {std::nullopt, "live feed had no windows", false, std::nullopt, false, fingerprint};
    }
    return {std::move(usage), "live", false, std::nullopt, false, fingerprint};
}

}  // namespace nuvro::sources
