#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// Forgiving readers for loosely typed JSON from provider replies and local files: a value of the
// wrong kind is simply absent, never an error. Pure functions, safe from any thread.

namespace nuvro::support {

/// The member `key` of `object`; nullptr when `object` is not an object or has no such member.
const nlohmann::json* jsonMember(const nlohmann::json& object, std::string_view key);

/// A finite JSON number as a double (integers included); absent for a missing value, true and
/// false, texts (even "12.5"), and anything else.
std::optional<double> jsonNumber(const nlohmann::json* value);

/// A time as seconds since 1970-01-01T00:00:00Z. A number above 1e12 counts as milliseconds;
/// numbers are kept only within 2020-01-01..2100-01-01 (inclusive). A text must be an internet
/// date-time ("2025-01-01T00:00:00.123Z", "2025-01-01T09:00:00+09:00"); texts have no range check.
/// Absent for everything else, including a date without a time.
std::optional<double> jsonTimestamp(const nlohmann::json* value);

/// A JSON string's text; absent for a missing value and for any other kind.
std::optional<std::string> jsonText(const nlohmann::json* value);

/// The top-level object of `text`; absent when the text is not valid JSON (invalid UTF-8
/// included), nests deeper than `model::kMaxJSONDepth`, or holds any other top-level value.
std::optional<nlohmann::json> parseJSONObject(std::string_view text);

}  // namespace nuvro::support
