/*
 * Reads a provider's usage at a given moment: which windows to show, which one binds, and how old
 * the figures are. `shownWindows` is the common base; it applies passed resets and names the
 * windows, then `bindingWindow` picks one of them and `usageLevel` grades it. Age is judged
 * through `isStale`, which both `allStale` and `freshnessText` use, so the two agree on what
 * counts as old. Callers pass `now` in, and should use the same value for results shown together.
 */
#include "app/rules/figures.h"

#include "app/rules/format.h"

#include <cmath>

namespace nuvro::app {
namespace {

constexpr double kMinute = 60;
constexpr double kHour = 3600;
constexpr double kDay = 86400;
constexpr double kFiveHours = 5 * kHour;
constexpr double kWeek = 7 * kDay;
constexpr double kMonth = 30 * kDay;

// Sources round a window's length differently; these count as the named lengths.
bool near(double length, double target, double slack) {
    // The slack is inclusive, and a NaN length fails the comparison, so it matches no named
    // length.
    return std::fabs(length - target) <= slack;
}

// A length in whole units of `unit`, when it is one (within a minute).
std::optional<long long> whole(double length, double unit) {
    const double units = std::round(length / unit);
    // Without the lower bound a 30-second length would pass as 0 days; the upper bound keeps the
    // cast in range. 259230 seconds is 30 off three days and gives 3.
    if (units >= 1 && units < 1e9 && std::fabs(length - units * unit) <= kMinute) {
        return static_cast<long long>(units);
    }
    return std::nullopt;
}

// Tries the largest unit first, so 172800 seconds is 2 days and not 48 hours; 5400 is no whole
// number of hours and gives 90 minutes. `text` receives the count, the unit's word and its letter.
template <typename Text>
std::string byLength(double length, Text text) {
    if (const auto days = whole(length, kDay)) {
        return text(*days, "day", "d");
    }
    if (const auto hours = whole(length, kHour)) {
        return text(*hours, "hour", "h");
    }
    // A length that is not finite reads as one minute, and the cap below keeps the cast in range.
    const double minutes = std::isfinite(length) ? std::max(1.0, std::round(length / kMinute)) : 1;
    return text(static_cast<long long>(std::min(minutes, 1e9)), "minute", "m");
}

// Infinity puts a window without a reset time behind those with one when figures tie.
double resetOrder(const model::UsageWindow& window) {
    return window.reset ? *window.reset : INFINITY;
}

}  // namespace

std::string_view rawValue(WindowSlot slot) {
    switch (slot) {
        case WindowSlot::five:
            return "five";
        case WindowSlot::week:
            return "week";
        case WindowSlot::scoped:
            return "scoped";
    }
    return "five";
}

double windowLength(WindowSlot slot, const model::UsageWindow& window) {
    // A zero, negative or non-finite length is treated as not given.
    if (window.length && std::isfinite(*window.length) && *window.length > 0) {
        return *window.length;
    }
    return slot == WindowSlot::five ? kFiveHours : kWeek;
}

std::string windowName(double length) {
    // The named lengths must be tested before `byLength`, which would call 18000 seconds a "5-hour
    // window". With a day's slack, 29 to 31 days are "This month", while 28 days are a "28-day
    // window".
    if (near(length, kFiveHours, kMinute)) {
        return "5-hour session";
    }
    if (near(length, kWeek, kHour)) {
        return "This week";
    }
    if (near(length, kMonth, kDay)) {
        return "This month";
    }
    return byLength(length, [](long long n, const char* unit, const char*) {
        return std::to_string(n) + "-" + unit + " window";
    });
}

std::string windowTag(double length) {
    // These tests use the same slacks as `windowName`; change them together, or a window's tag and
    // name will disagree.
    if (near(length, kFiveHours, kMinute)) {
        return "";
    }
    if (near(length, kWeek, kHour)) {
        return "wk";
    }
    if (near(length, kMonth, kDay)) {
        return "mo";
    }
    return byLength(length, [](long long n, const char*, const char* letter) {
        return std::to_string(n) + letter;
    });
}

std::vector<ShownWindow> shownWindows(const model::ProviderUsage& usage, double now) {
    std::vector<ShownWindow> shown;
    for (const auto& [slot, window] :
         {std::pair{WindowSlot::five, &usage.five}, std::pair{WindowSlot::week, &usage.week}}) {
        // A window without a figure is left out here because `bindingWindow` reads `pct` without
        // testing it.
        if (window->pct) {
            const auto at = model::windowAt(*window, now);
            shown.push_back({slot, windowName(windowLength(slot, at)), at, true});
        }
    }
    for (const auto& limit : usage.scoped) {
        // A model limit is given the whole reading's time, and a reset of zero or less counts as
        // unknown.
        model::UsageWindow window{.pct = limit.pct, .observed = usage.observed};
        if (limit.reset > 0) {
            window.reset = static_cast<double>(limit.reset);
        }
        shown.push_back(
            {WindowSlot::scoped, limit.name, model::windowAt(window, now), limit.active});
    }
    return shown;
}

std::optional<ShownWindow> bindingWindow(const model::ProviderUsage& usage, double now) {
    std::optional<ShownWindow> best;
    for (auto& candidate : shownWindows(usage, now)) {
        const double pct = *candidate.window.pct;
        // A NaN accepted as the first best would never be replaced, since comparisons with it are
        // false.
        if (!candidate.active || !std::isfinite(pct)) {
            continue;
        }
        // Both comparisons are strict, so a full tie keeps the earlier window. At 80% each, a week
        // that resets before the session replaces it.
        if (!best || pct > *best->window.pct ||
            (pct == *best->window.pct && resetOrder(candidate.window) < resetOrder(best->window))) {
            best = std::move(candidate);
        }
    }
    return best;
}

Level usageLevel(const std::optional<model::ProviderUsage>& usage, double now) {
    const auto binding = usage ? bindingWindow(*usage, now) : std::nullopt;
    return binding ? levelOf(*binding->window.pct) : Level::unknown;
}

bool isStale(const model::UsageWindow& window, double now) {
    if (model::isFallback(window.origin)) {
        return true;
    }
    // The limit itself is still fresh, and so is a reading time later than `now`.
    return window.observed > 0 && now - window.observed > model::kFreshFor;
}

bool allStale(const model::ProviderUsage& usage, double now) {
    bool any = false;
    for (const auto& shown : shownWindows(usage, now)) {
        if (shown.slot == WindowSlot::scoped) {
            continue;  // they come with the live reply: the account's windows say how old it is
        }
        if (!isStale(shown.window, now)) {
            return false;
        }
        any = true;
    }
    // `any` separates "all stale" from "nothing to judge": a provider with model limits alone
    // gives false.
    return any;
}

std::string freshnessText(const model::ProviderUsage& usage, double now) {
    const model::UsageWindow* stalest = nullptr;
    for (const auto* window : {&usage.five, &usage.week}) {
        if (!window->pct || !isStale(*window, now)) {
            continue;
        }
        // A fallback's figure outranks an old live one: where it came from matters more.
        const bool fallback = model::isFallback(window->origin);
        const bool stalestFallback = stalest != nullptr && model::isFallback(stalest->origin);
        // A fallback from 3 minutes ago beats a live figure read 5 hours ago. Between two of the
        // same kind the older reading wins, and an unrecorded time of 0 counts as oldest.
        if (stalest == nullptr || (fallback && !stalestFallback) ||
            (fallback == stalestFallback && window->observed < stalest->observed)) {
            stalest = window;
        }
    }
    if (stalest == nullptr) {
        return {};
    }
    const bool known = stalest->observed > 0;
    const std::string age = known ? ageText(now - stalest->observed) : std::string();
    if (!model::isFallback(stalest->origin)) {
        // The age cannot be empty here: a live figure is stale only when its reading time is
        // recorded.
        return "Last read " + age;
    }
    std::string text = "From " + std::string(originLabel(stalest->origin));
    return known ? text + " \u00b7 " + age : text;
}

std::string windowResetText(const model::UsageWindow& window, double now) {
    // A passed reset takes precedence even if `reset` also holds a time.
    if (window.resetPassed) {
        return "reset at " + clockText(*window.resetPassed, now) + ", waiting for a new reading";
    }
    return resetText(window.reset, now);
}

std::string_view originLabel(model::Origin origin) {
    switch (origin) {
        case model::Origin::live:
            return "live";
        case model::Origin::claudeApp:
            return "Claude desktop history";
        case model::Origin::codexLogs:
            return "Codex logs";
        case model::Origin::demo:
            return "demo";
    }
    return "live";
}

std::string ageText(double seconds) {
    if (!std::isfinite(seconds) || seconds < kMinute) {
        return "just now";
    }
    const double capped = std::min(seconds, 1e15);
    if (capped < kHour) {
        return std::to_string(static_cast<long long>(capped / kMinute)) + " min ago";
    }
    // Hours run up to two days, so 47 hours read "47 h ago" and 48 read "2 days ago"; "1 days ago"
    // cannot occur. Units are truncated, not rounded.
    if (capped < 2 * kDay) {
        return std::to_string(static_cast<long long>(capped / kHour)) + " h ago";
    }
    return std::to_string(static_cast<long long>(capped / kDay)) + " days ago";
}

}  // namespace nuvro::app
