#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::model {

/// A percentage a provider reported, as the records keep it: rounded to one decimal with halves
/// away from zero (33.35 gives 33.4). Absent when that is not a finite number or is negative: a
/// figure no provider can mean, which then counts as not reported for its window alone.
std::optional<double> roundedPercent(double reported);

/// The two usage providers, in the order the engine walks them (usage push, icon pass).
enum class Provider { claude, openai };

inline constexpr std::array<Provider, 2> kProviders{Provider::claude, Provider::openai};

/// The provider's lower-case name: "claude" or "openai".
std::string_view rawValue(Provider provider);
/// The provider named exactly `raw` ("claude", "openai"); absent for any other text.
std::optional<Provider> providerFrom(std::string_view raw);

/// Seconds between the sources' requests to a provider's live feed.
inline constexpr double kLivePollSeconds = 120;
/// A live figure older than this has missed two requests: it is stale.
inline constexpr double kFreshFor = 2 * kLivePollSeconds;

/// Where a figure was read. Only `live` and `demo` figures can be fresh; the others are a
/// fallback's, written down by another program at some earlier time.
enum class Origin { live, claudeApp, codexLogs, demo };

inline constexpr std::array<Origin, 4> kOrigins{Origin::live, Origin::claudeApp, Origin::codexLogs,
                                                Origin::demo};

/// "live", "claude-app", "codex-logs" or "demo".
std::string_view rawValue(Origin origin);
/// The origin named exactly `raw`; absent for any other text.
std::optional<Origin> originFrom(std::string_view raw);
/// Another program wrote the figure down (the Claude app's history, Codex's logs): it can never
/// be fresh, and it tells nothing of a rate.
inline bool isFallback(Origin origin) {
    return origin == Origin::claudeApp || origin == Origin::codexLogs;
}

/// One rate-limit window. `pct` and `reset` are independent; absent means not reported.
struct UsageWindow {
    std::optional<double> pct;    ///< Share used, percent (may exceed 100; never clamped).
    std::optional<double> reset;  ///< When the window resets, seconds since 1970.
    /// How long the window is, seconds, when the source says; else the slot's own length.
    std::optional<double> length;
    double observed = 0;           ///< When this figure was read, seconds since 1970; 0 if unknown.
    Origin origin = Origin::live;  ///< Where it was read.
    /// A reset time that has passed with no reading since: `pct` then reads 0 (`windowAt`).
    std::optional<double> resetPassed;

    bool operator==(const UsageWindow&) const = default;
};

/// `window` as it stands at wall-clock `now`: once its reset time has passed, the old figure
/// belongs to a window that is over, so it reads 0 with the reset kept in `resetPassed` until
/// a newer reading replaces it. Idempotent.
UsageWindow windowAt(UsageWindow window, double now);

/// A named model-specific weekly limit (Claude only).
struct ScopedLimit {
    std::string name;        ///< Display name of the model, short and never empty.
    double pct = 0;          ///< Share used, percent.
    std::int64_t reset = 0;  ///< Reset time in whole seconds since 1970; 0 when none was given.
    /// Whether the limit applies now; the provider may list one that does not (yet) bind.
    bool active = true;

    bool operator==(const ScopedLimit&) const = default;
};

/// Everything known about one provider at one moment. Equality covers every field; a NaN
/// never equals anything, so two records holding NaN are unequal.
struct ProviderUsage {
    UsageWindow five;                 ///< The 5-hour session window.
    UsageWindow week;                 ///< The weekly window.
    std::optional<std::string> plan;  ///< Plan name as the source worked it out; absent if unknown.
    std::vector<ScopedLimit> scoped;  ///< Model limits in provider order; empty when none.
    std::string source;               ///< Where the figures came from, for display only.
    double observed = 0;              ///< When taken, seconds since 1970; 0 when not recorded.

    /// The plan as shown to people ("MAX 20X" reads "Max 20×"); absent when `plan` is absent or
    /// empty. Works on user-perceived characters, so non-ASCII plans are handled whole.
    std::optional<std::string> planLabel() const;

    bool operator==(const ProviderUsage&) const = default;
};

/// What the engine publishes after each usage poll. The default value is the empty snapshot.
struct UsageSnapshot {
    std::optional<ProviderUsage> claude;  ///< Absent when switched off or without figures.
    std::optional<ProviderUsage> openai;  ///< Absent likewise.
    std::string sessions;                 ///< Codex session activity letters, possibly empty.
    std::int64_t version = 0;             ///< Poll counter: 0 for the empty snapshot, +1 per poll.
    /// What the user must do before OpenAI's live feed can answer (e.g. sign in again); empty
    /// when nothing. Shown on the computer only, never sent to the device.
    std::string openaiProblem;

    /// The figures of `provider`.
    const std::optional<ProviderUsage>& usage(Provider provider) const;

    bool operator==(const UsageSnapshot&) const = default;
};

/// An HTTP exchange that got an answer outside 200..299.
struct HTTPError {
    int code = 0;      ///< The HTTP status code.
    std::string kind;  ///< Short error kind from the reply body (at most 40 characters), or empty.
    std::optional<double> retryAfter;  ///< Seconds the server asked to wait (Retry-After).
    /// A 403 saying the token lacks a scope the request needs: asking again cannot help.
    bool scopeMissing = false;

    bool operator==(const HTTPError&) const = default;
};

}  // namespace nuvro::model
