#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nuvro::model {

/// Cuts the byte stream from the device into lines.
///
/// Thread safety: none; one framer belongs to one session and is used on its thread only.
class LineFramer {
public:
    /// Buffered bytes beyond this, left after all complete lines are taken, are dropped.
    static constexpr std::size_t kMaxPending = 8192;

    /// Adds `bytes` and returns the lines they complete, in arrival order: each line is the bytes
    /// before a line feed, decoded as UTF-8 (ill-formed bytes become U+FFFD) and trimmed of white
    /// space and line breaks at both ends; lines empty after trimming are left out. A runaway
    /// line (more than kMaxPending bytes without a line feed) is discarded.
    std::vector<std::string> feed(std::string_view bytes);

    /// Bytes waiting for their line feed.
    std::size_t pending() const { return buffer_.size(); }

private:
    std::string buffer_;
};

/// "hi": the device greets back.
struct HelloEvent {
    std::optional<std::string> firmware;  ///< "fw" when it is a text.
    bool hasBattery = false;  ///< "bat": a non-zero number or JSON true; anything else false.
    /// The icon states, when "icons" is a text of exactly two characters (user-perceived), one
    /// per provider in kProviders order: always two bytes, '1' for a custom icon shown, '0' for
    /// none, '?' for any other character. Absent otherwise. This is the one place the device's
    /// text is judged; everything after it relies on the two bytes.
    std::optional<std::string> icons;

    bool operator==(const HelloEvent&) const = default;
};

/// "st" or "st2": a status reply, to be folded in by applyStatReply.
struct StatusEvent {
    nlohmann::json reply;  ///< The whole JSON object.
    bool second = false;   ///< True for "st2".

    bool operator==(const StatusEvent&) const = default;
};

/// "pong": the answer to a ping.
struct PongEvent {
    bool operator==(const PongEvent&) const = default;
};

/// A JSON object whose "t" is missing, not a text, or not one the app knows.
struct IgnoredJSON {
    bool operator==(const IgnoredJSON&) const = default;
};

/// Anything that is not a JSON object (free text from the firmware, broken JSON, arrays).
struct TextLine {
    std::string text;

    bool operator==(const TextLine&) const = default;
};

using DeviceEvent = std::variant<HelloEvent, StatusEvent, PongEvent, IgnoredJSON, TextLine>;

/// What one received line (as returned by LineFramer::feed) means. A line is JSON when it starts
/// with "{" and parses as an object; everything else is a TextLine. Never fails.
DeviceEvent classifyLine(const std::string& line);

/// The activity log line for a device text line: "NUVRO: " and the line's first 200 characters,
/// control characters escaped (`escapeControls`) so a device can never forge a log line.
std::string deviceTextLogMessage(std::string_view line);

/// The activity log line for a "hi": "NUVRO says: " and the whole line, controls escaped.
std::string deviceHelloLogMessage(std::string_view line);

}  // namespace nuvro::model
