#pragma once

#include "model/usage.h"
#include "sources/openai/codex_keyring.h"
#include "support/clock.h"
#include "support/locations.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// OpenAI figures from the Codex sign-in: the ChatGPT backend's usage reply and the rate-limit
// window objects it shares with the Codex session logs. Free functions without shared state,
// safe from any thread.

namespace nuvro::sources {

/// One parsed rate-limit window.
struct WindowReading {
    std::string windowKind;       ///< "5": at most a day long; "7": longer, or length unknown.
    double pct = 0;               ///< Share used, percent, unrounded.
    std::optional<double> reset;  ///< Whole seconds since 1970; absent when none or not 2020..2100.
    std::optional<double> length;  ///< The window's length in seconds, when given and positive.

    bool operator==(const WindowReading&) const = default;
};

/// Reads a rate-limit window object ("used_percent", its length and reset time); `now` (seconds
/// since 1970) anchors "reset_after_seconds". Absent when `value` is not an object or has no
/// numeric "used_percent".
std::optional<WindowReading> parseOpenAIWindow(const nlohmann::json* value, double now);

/// Sets `usage.five` (kind "5") or `usage.week` (kind "7") from each window object present, in
/// order, with the percentage rounded to one decimal (`model::roundedPercent`; a window whose
/// figure is not usable is left out); a later window of the same kind wins. True when at least
/// one window was set.
bool applyOpenAIWindows(model::ProviderUsage& usage, const nlohmann::json* first,
                        const nlohmann::json* second, double now);

/// The figures of a live feed reply: the plan from "plan_type" (when a non-empty text), the
/// windows of "rate_limit" . "primary_window" and "secondary_window" as `applyOpenAIWindows` sets
/// them, `source` "live feed" and `observed` `now`. Absent when neither window parses.
std::optional<model::ProviderUsage> openAIUsageFromReply(const nlohmann::json& reply, double now);

/// True when Codex's sign-in for `codexHome` holds a non-empty access token, read from where
/// "cli_auth_credentials_store" in its config.toml says Codex keeps it: "file" (or no setting)
/// "auth.json" only; "keyring" `keyring` only; "auto" `keyring`, then "auth.json". Reads small
/// files, and the keyring for up to a few seconds; false on any failure.
bool hasCodexSignIn(const std::filesystem::path& codexHome = support::codexHome(),
                    Keyring& keyring = defaultCodexKeyring());

/// The live feed's answer: figures with the reason "live", or no figures and why not.
struct OpenAILiveReading {
    std::optional<model::ProviderUsage> usage;
    /// "live", "no Codex sign-in found", where the sign-in is and what to do when Codex keeps it
    /// in a keyring that gave none (`codexKeyringReason`), `kCodexScopeMissing`, "live feed HTTP
    /// <code>", "live feed unavailable" or "live feed had no windows".
    std::string reason;
    bool tooManyRequests = false;      ///< The feed answered 429.
    std::optional<double> retryAfter;  ///< With a 429: the seconds its Retry-After asked for.
    /// The feed refused the sign-in for a missing scope (reason `kCodexScopeMissing`).
    bool scopeMissing = false;
    /// Tells sign-ins apart without keeping their tokens: 0 when none was read.
    std::size_t signIn = 0;
    /// The reason says what the user must do (a scope refusal, a sign-in that cannot be read).
    bool userMustAct = false;
};

/// The reason given when Codex holds no sign-in anywhere this app looks.
inline constexpr std::string_view kNoCodexSignInReason = "no Codex sign-in found";
/// The reason given when the live feed refused the sign-in for a missing scope.
inline constexpr std::string_view kCodexScopeMissing =
    "This sign-in cannot read usage: sign in to Codex again (codex login)";

/// Asks `host` (e.g. "https://chatgpt.com", no trailing "/") for the account's rate-limit windows
/// with the Codex sign-in from `codexHome`. Blocks for up to 15 s; never retries, never renews
/// the sign-in and never writes to it. `appVersion` goes into the User-Agent ("0.1" when empty);
/// `clock` gives `observed` and anchors relative reset times. When the sign-in read is the one
/// `refusedSignIn` names (a scope refusal's `signIn`), nothing is asked and the reading repeats
/// that refusal.
OpenAILiveReading fetchOpenAILive(const std::filesystem::path& codexHome, const std::string& host,
                                  std::string_view appVersion, support::Clock& clock,
                                  std::size_t refusedSignIn = 0);

}  // namespace nuvro::sources
