#pragma once

#include "app/rules/choices.h"
#include "app/rules/figures.h"
#include "app/rules/pace.h"
#include "model/device.h"
#include "model/usage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::app {

// What `nuvro-link status` prints: one report, made from the running app's model or from one
// direct read of the sources, and written as text, as one JSON line or as a Waybar module line.
// Pure functions of their input; safe from any thread.

/// The version of the JSON form; raised whenever a key changes meaning or goes away.
inline constexpr int kStatusSchema = 2;

/// Where the figures came from: the running app, or this process reading the sources itself
/// (then nothing is known of the device).
enum class ReportSource { app, direct };

/// The printed forms of a report.
enum class ReportFormat { text, json, waybar };

/// What a report is made from.
struct ReportInput {
    ReportSource source = ReportSource::app;
    std::optional<model::ProviderUsage> claude;
    std::optional<model::ProviderUsage> openai;
    Connection claudeConn;
    Connection openaiConn;
    bool showClaude = true;
    bool showOpenAI = true;
    /// The provider whose connect flow runs (changes the connection text).
    std::optional<model::Provider> connecting;
    /// Absent when read directly.
    std::optional<model::DeviceInfo> device;
    /// Wall-clock seconds since 1970 the figures are judged at (passed resets, staleness).
    double now = 0;
    /// Each provider's 5-hour and long windows' paces (`AppModel::pace`); none when read
    /// directly, as a single reading has no rate.
    std::array<std::optional<Pace>, 2> claudePace;
    std::array<std::optional<Pace>, 2> openaiPace;
};

/// A window's pace as reported: points ahead of an even pace, percent an hour, whether it lasts
/// to the reset, and the sentence the popover shows.
struct PaceReport {
    std::optional<double> ahead;
    std::optional<double> ratePerHour;
    bool lastsToReset = false;
    std::string text;
    bool operator==(const PaceReport&) const = default;
};

/// One usage figure as it stands at the report's time: percent used (may pass 100; 0 once its
/// reset passed with no reading since) and the reset time; times are whole wall-clock seconds
/// since 1970, each absent when not known. Without a figure only `resetsAt` may be set.
struct WindowReport {
    std::optional<double> percent;
    std::optional<std::int64_t> resetsAt;
    std::optional<std::string> name;            ///< "5-hour session", "This month", or a model's
    std::optional<std::int64_t> lengthSeconds;  ///< Absent for a model limit.
    std::optional<std::int64_t> observedAt;     ///< When it was read.
    std::optional<std::string> source;          ///< `model::rawValue(Origin)`: "live", ...
    bool stale = false;                         ///< `isStale`
    std::optional<std::int64_t> resetPassedAt;  ///< The reset that passed unseen.
    bool active = true;                         ///< A model limit that applies now.
    std::optional<PaceReport> pace;             ///< The 5-hour and long windows only.
    std::optional<std::int64_t> etaLimit;       ///< When the pace reaches the limit, if first.
    bool operator==(const WindowReport&) const = default;
};

/// The window that binds (`bindingWindow`): which slot, its name and its figure.
struct BindingReport {
    WindowSlot window = WindowSlot::five;
    std::string name;
    double percent = 0;
    std::optional<std::int64_t> resetsAt;
    bool operator==(const BindingReport&) const = default;
};

struct ProviderReport {
    bool shown = true;
    WindowReport five;
    WindowReport week;
    std::vector<WindowReport> scoped;        ///< Model limits in the provider's order, each named.
    std::optional<BindingReport> binding;    ///< Absent without figures (so always when hidden).
    std::optional<std::int64_t> observedAt;  ///< The latest reading of its windows.
    std::optional<std::string> source;       ///< Where the binding figure was read.
    bool stale = false;                      ///< `allStale`
    std::optional<std::string> plan;         ///< The plan as shown to people ("Max 20×").
    std::string connection;  ///< `kindName` of the connection: "connected", "off", ...
    std::string status;      ///< The sentence the settings show for the connection.
    bool operator==(const ProviderReport&) const = default;
};

struct DeviceReport {
    bool connected = false;
    bool answering = false;
    std::optional<std::string> firmware;
    std::optional<int> battery;  ///< Whole percent, only while plugged in with a battery.
    bool charging = false;
    bool operator==(const DeviceReport&) const = default;
};

struct StatusReport {
    ReportSource source = ReportSource::app;
    ProviderReport claude;
    ProviderReport openai;
    std::optional<DeviceReport> device;  ///< Absent for a direct read.
    bool operator==(const StatusReport&) const = default;
};

/// The report of `input` at `input.now`; a hidden provider carries no figures.
StatusReport buildReport(const ReportInput& input);

/// The level of the provider's binding figure (`levelOf`); unknown without one (so when hidden).
Level providerLevel(const ProviderReport& provider);
/// The highest level of the shown providers: unknown only when none of them has a figure.
Level reportLevel(const StatusReport& report);

/// One compact JSON object (no line feed) with keys in a fixed order; see docs/status.schema.json.
std::string reportJSON(const StatusReport& report);
/// The report a running copy sent; absent when the line is not a report of `kStatusSchema`.
std::optional<StatusReport> reportFromJSON(std::string_view line);

/// A few lines for people (each ending in a line feed): per provider its windows by name, its
/// model limits, a note when its figures are old; countdowns from `now` (wall seconds). A last
/// line says when the figures were read directly, or are the demo's samples.
std::string reportText(const StatusReport& report, double now);

/// Why `format` cannot be a Waybar `--text-format` (it names the unknown field, the unclosed
/// brace or the lone "}"); absent when it can. Fields: {claude}, {openai} ("92% wk", "--"),
/// {claude_pct}, {claude_window}, {claude_five}, {claude_week}, the same for openai, {level};
/// "{{" and "}}" are braces.
std::optional<std::string> textFormatError(std::string_view format);

/// One Waybar custom-module line (no line feed): text (the binding figure of each shown
/// provider, "C 92% wk · O 12%", or `textFormat` filled in when given), tooltip (ending in a
/// note when the figures are the demo's samples), class (an array: the level name, then "stale"
/// when every figure shown is stale) and percentage (the highest binding figure, whole and
/// within 0..100; left out without one).
std::string reportWaybar(const StatusReport& report, double now,
                         const std::optional<std::string>& textFormat = std::nullopt);
/// The report in `format`; text ends in a line feed, the one-line forms do not. `textFormat` is
/// for the Waybar form only.
std::string formatReport(const StatusReport& report, ReportFormat format, double now,
                         const std::optional<std::string>& textFormat = std::nullopt);

}  // namespace nuvro::app
