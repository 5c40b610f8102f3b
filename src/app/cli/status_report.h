#pragma once

#include "app/rules/choices.h"
#include "model/device.h"
#include "model/usage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro::app {

// What `nuvro-link status` prints: one report, made from the running app's model or from one
// direct read of the sources, and written as text, as one JSON line or as a Waybar module line.
// Pure functions of their input; safe from any thread.

/// The version of the JSON form; raised whenever a key changes meaning or goes away.
inline constexpr int kStatusSchema = 1;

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
};

/// One usage window: percent used (may pass 100) and the reset time in whole wall-clock seconds
/// since 1970; each absent when not reported.
struct WindowReport {
    std::optional<double> percent;
    std::optional<std::int64_t> resetsAt;
    bool operator==(const WindowReport&) const = default;
};

struct ProviderReport {
    bool shown = true;
    WindowReport five;
    WindowReport week;
    std::optional<std::string> plan;  ///< The plan as shown to people ("Max 20×").
    std::string connection;           ///< `kindName` of the connection: "connected", "off", ...
    std::string status;               ///< The sentence the settings show for the connection.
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

/// The report of `input`; a hidden provider carries no figures.
StatusReport buildReport(const ReportInput& input);

/// The level of the provider's highest figure (`levelOf`); calm without figures or when hidden.
Level providerLevel(const ProviderReport& provider);
/// The level of the highest figure of the shown providers.
Level reportLevel(const StatusReport& report);

/// One compact JSON object (no line feed) with keys in a fixed order; see docs/status.schema.json.
std::string reportJSON(const StatusReport& report);
/// The report a running copy sent; absent when the line is not a schema-1 report.
std::optional<StatusReport> reportFromJSON(std::string_view line);

/// A few lines for people (each ending in a line feed); countdowns from `now` (wall seconds).
std::string reportText(const StatusReport& report, double now);
/// One Waybar custom-module line (no line feed): text, tooltip, class (the level name) and
/// percentage (the highest shown 5-hour figure, whole and within 0..100; left out without one).
std::string reportWaybar(const StatusReport& report, double now);
/// The report in `format`; text ends in a line feed, the one-line forms do not.
std::string formatReport(const StatusReport& report, ReportFormat format, double now);

}  // namespace nuvro::app
