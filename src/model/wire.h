#pragma once

#include "model/usage.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::model {

// Every line the app sends to the device. Lines are returned without the trailing line feed;
// the serial layer adds exactly one. JSON lines come from writeWireJSON and read "{}" when they
// cannot be written.

/// The first greeting of a session: {"t":"hello","app":"mac-<version>"}. The version is
/// inserted as it is, except that control characters are dropped so the greeting stays one line.
std::string greetingLine(std::string_view appVersion);

// "mac" names the app to the device, whatever the computer: the firmware knows no other name.
inline constexpr std::string_view kPlainGreeting = R"({"t":"hello","app":"mac"})";
inline constexpr std::string_view kPingLine = R"({"t":"ping"})";
inline constexpr std::string_view kStatRequestLine = R"({"t":"stat"})";
inline constexpr std::string_view kGoodbyeLine = R"({"t":"bye"})";

/// The clock line: "epoch" = `now` (seconds since 1970) truncated toward zero, "tz" = the local
/// offset from UTC in seconds, east positive. "{}" when `now` is not a finite 64-bit time.
std::string timeLine(double now, std::int64_t tzOffsetSeconds);

/// The usage line of provider `p` ("claude", "openai"): "s5"/"s7" percentages and "r5"/"r7"
/// reset times in whole seconds (truncated toward zero), each left out when absent; a reset that
/// is not finite or exceeds 64 bits is left out too. "{}" when a percentage is not finite.
std::string usageLine(const ProviderUsage& usage, std::string_view p);

/// The Claude plan line; `name` is `ProviderUsage::plan` as it is (not the label).
std::string planLine(std::string_view name);

/// The "list" text of the scopes line: "name|pct|reset" per limit joined by ";", pct in shortest
/// form with at least one fractional digit ("Opus|42.0|1735700000;Sonnet|7.5|1735700000").
/// "|" and ";" are removed from names, and a limit whose pct is not finite is left out, so the
/// device can always split the list. Empty for an empty list.
std::string scopesList(const std::vector<ScopedLimit>& scoped);

/// The Claude scopes line carrying `list` (from scopesList).
std::string scopesLine(std::string_view list);

/// The Codex session activity line; `list` is `UsageSnapshot::sessions` unchanged (may be empty).
std::string sessLine(std::string_view list);

/// One piece of a provider's icon bitmap: "o" = byte offset in the bitmap, "d" = base64 of the
/// piece.
std::string iconDataLine(Provider provider, int offset, std::span<const std::uint8_t> piece);

/// Tells the device to drop the provider's custom icon.
std::string iconClearLine(Provider provider);

/// Night mode on (1) or off (0).
std::string cfgNightLine(bool on);

/// The night window, start and end hours of the day (0..23, passed through as given).
std::string cfgWindowLine(int start, int end);

/// "bright <level>".
std::string brightCommand(std::int64_t level);

/// "pers calm", "pers cheeky" or "pers dramatic" for index 0, 1, 2; other indexes are clamped.
std::string persCommand(std::int64_t index);

/// "imu facedown on" or "imu facedown off".
std::string faceDownCommand(bool on);

/// "sound on" or "sound off".
std::string soundCommand(bool on);

/// "g <name>" ("bounce", "wink", "wiggle", "nod", or a name tapped on the 3D twin). Control
/// characters are dropped from the name: a line feed in it would start a second command.
std::string gestureCommand(std::string_view name);

/// Outbox directives, acted on by the session and never written to the port.
inline constexpr std::string_view kIconsDirective = "!icons";
inline constexpr std::string_view kResetDirective = "!reset";

/// True for a plain-text command ("bright 180", "sound on"): a non-empty line that is neither
/// JSON (starts with "{") nor a directive (starts with "!").
bool isTextCommand(std::string_view line);

/// The local time zone's offset from UTC at instant `now` (seconds since 1970), in seconds east
/// positive (3600 for UTC+1), with the zone read afresh (a changed `TZ` or zone file counts at
/// once). 0 when the instant cannot be converted.
std::int64_t localUTCOffset(double now);

}  // namespace nuvro::model
