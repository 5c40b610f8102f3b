#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace nuvro::model {

/// A field value of a line to the device: an integer, a double or a UTF-8 text.
using WireValue = std::variant<std::int64_t, double, std::string>;
/// The fields of one line; the map's order (ascending bytes) is the order written.
using WireFields = std::map<std::string, WireValue>;

/// The one compact JSON form of a line to the device (no trailing line feed): keys in ascending
/// byte order, "/" written as "\/", control characters escaped, other characters as UTF-8.
/// Returns "{}" when the line cannot be written: a double that is not finite, or a key or text
/// that is not well-formed UTF-8.
std::string writeWireJSON(const WireFields& fields);

/// `value` in the shortest decimal form that reads back to the same double: whole numbers
/// without a fraction ("42"), plain notation for magnitudes from 1e-6 up to below 1e21
/// ("0.000001", "100000000000000000000"), exponent form outside ("1e+21", "1.5e-7"). Negative
/// zero is written "0". Absent when `value` is not finite.
std::optional<std::string> formatWireNumber(double value);

/// `formatWireNumber` with at least one digit after the decimal point: "42.0", "0.42",
/// "-0.32", "1.0e+21". The form of scoped percentages and of numbers handed to the 3D page.
std::optional<std::string> formatDecimalNumber(double value);

/// `value` truncated toward zero, or absent when it is not finite or the result lies outside the
/// signed 64-bit range.
std::optional<std::int64_t> truncateToInt64(double value);

}  // namespace nuvro::model
