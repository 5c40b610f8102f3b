#pragma once

#include "app/rules/choices.h"
#include "model/usage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::app {

// How the computer reads a provider's figures: which windows there are and what they are
// called, which one binds now, and how old the figures are. Pure functions of their input, so
// the popover, the tray icon, the status report and the notifications agree.

/// Which of a provider's windows.
enum class WindowSlot { five, week, scoped };

/// "five", "week" or "scoped".
std::string_view rawValue(WindowSlot slot);

/// A window's length in seconds: the source's when it gave one, else its slot's (5 hours for
/// the session window; 7 days for the weekly and the per-model limits).
double windowLength(WindowSlot slot, const model::UsageWindow& window);

/// The name of a window `length` seconds long: "5-hour session", "This week", "This month"
/// (30 days, give or take one), else its length: "3-day window", "8-hour window",
/// "90-minute window".
std::string windowName(double length);

/// The same in a few letters for one-line bars: "" for the 5-hour session, "wk", "mo", else
/// "3d", "8h" or "90m".
std::string windowTag(double length);

/// One window as the computer shows it at a moment: the reset that passed already applied
/// (`model::windowAt`), so `window.pct` is what counts now.
struct ShownWindow {
    WindowSlot slot = WindowSlot::five;
    std::string name;  ///< "5-hour session", "This month", or the model's name ("Sonnet")
    model::UsageWindow window;
    bool active = true;  ///< a per-model limit the provider says does not apply is false

    bool operator==(const ShownWindow&) const = default;
};

/// The provider's windows that have a figure, at wall-clock `now`: the 5-hour session, the long
/// window, then the per-model limits in the provider's order (a model limit carries the
/// reading's time and origin, as it comes with the live reply).
std::vector<ShownWindow> shownWindows(const model::ProviderUsage& usage, double now);

/// The window that binds now: the highest figure among the 5-hour session, the long window and
/// every active model limit; of equal figures the one that resets first (a window without a
/// reset time last), then the earlier in `shownWindows`' order. Absent without any figure.
std::optional<ShownWindow> bindingWindow(const model::ProviderUsage& usage, double now);

/// How close the provider is to a limit: its binding window's level, `unknown` without one.
Level usageLevel(const std::optional<model::ProviderUsage>& usage, double now);

/// A figure is stale when a fallback gave it (another program wrote it down at some earlier
/// time) or it was read more than `model::kFreshFor` seconds before `now`. A figure whose
/// reading time was not recorded is judged by its origin alone.
bool isStale(const model::UsageWindow& window, double now);

/// Every shown window of the provider is stale (false without any).
bool allStale(const model::ProviderUsage& usage, double now);

/// What the popover says of a provider's figures when they are not fresh: "From Codex logs ·
/// 14 min ago", "From Claude desktop history · 3 min ago", "Last read 3 h ago"; empty when every
/// window is fresh. Speaks of the stalest window.
std::string freshnessText(const model::ProviderUsage& usage, double now);

/// The window's reset as a card shows it: "reset at 14:00, waiting for a new reading" once its
/// reset has passed with no reading since, else `resetText`.
std::string windowResetText(const model::UsageWindow& window, double now);

/// "Claude desktop history", "Codex logs", "live" or "demo".
std::string_view originLabel(model::Origin origin);

/// "just now" under a minute, "14 min ago", "3 h ago" under two days, else "3 days ago".
std::string ageText(double seconds);

}  // namespace nuvro::app
