#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Claude Code runs its configured status-line command after message updates, with a JSON object
// about the session on standard input; since its spring 2026 versions that object carries the
// plan's rate limits. These are the pure rules of the small program that turns it into one line
// for Claude Code's bar and hands the figures to the running copy, and of that hand-over.

namespace nuvro::statusline {

/// The most input read from standard input; more is refused.
inline constexpr std::size_t kMaxInput = std::size_t{1} << 20;
/// How long the input may take to arrive, milliseconds.
inline constexpr int kInputMs = 1000;
/// The channel request that hands figures over: this word, then four fields.
inline constexpr std::string_view kFiguresRequest = "claude-figures";
/// What the Claude source names figures from here.
inline constexpr std::string_view kStatusLineSource = "Claude Code status line";

/// One window: the share used, percent, and when it resets (seconds since 1970).
struct Window {
    std::optional<double> pct;
    std::optional<double> reset;
    bool operator==(const Window&) const = default;
};

/// The figures of Claude's 5-hour and weekly windows.
struct Figures {
    Window five;
    Window week;
    /// Either window has a percentage.
    bool any() const { return five.pct.has_value() || week.pct.has_value(); }
    bool operator==(const Figures&) const = default;
};

/// Why an input gives no figures.
enum class InputFault { notJSONObject, tooLarge, tooSlow, unreadable };

/// The message for `fault`, for standard error.
std::string_view faultMessage(InputFault fault);

/// The figures of a status-line object: "rate_limits" . "five_hour" and "seven_day", each with
/// "used_percentage" (0 to 1000) and "resets_at" (seconds since 1970, or an internet date-time
/// text); either window, or either member, may be absent. Absent when `text` is not a JSON
/// object (nested at most as deep as the JSON reader allows).
std::optional<Figures> parseInput(std::string_view text);

/// The line for Claude Code's bar: "NUVRO 5h 42% · wk 15%", "--" for a figure not known.
std::string barText(const Figures& figures);

/// The request line handing `figures` over (without its line feed): "claude-figures <5-hour
/// percent> <5-hour reset> <weekly percent> <weekly reset>", "-" for a missing field; always
/// under 64 bytes.
std::string figuresRequest(const Figures& figures);

/// Reads a request line made by `figuresRequest` (without its line feed); absent for anything
/// else, for values out of range, and when no percentage is given.
std::optional<Figures> parseFiguresRequest(std::string_view line);

/// Claude's figures from one line of the running copy's status report ("claude" . "five" and
/// "week", each "percent" and "resetsAt"; a demo's window counts as none); absent when the line
/// is no such report.
std::optional<Figures> figuresFromReport(std::string_view line);

}  // namespace nuvro::statusline
