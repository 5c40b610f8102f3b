/*
 * Writes the flat JSON objects sent to the device and holds the number formatting and truncation
 * used beyond them. writeWireJSON walks the sorted fields and appends to a single string; its
 * helpers report failure by returning false, and one failure replaces the whole line with "{}".
 * Doubles go through formatWireNumber, which lays out the shortest round-trip digits itself, and
 * formatDecimalNumber builds on its result.
 */
#include "model/json_writer.h"

#include "model/utf8.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace nuvro::model {

namespace {

bool appendString(std::string& out, std::string_view text) {
    // Checked before anything is appended, so a refused text leaves `out` as it was.
    if (!isValidUTF8(text)) {
        return false;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        // Plain char may be signed; without the cast the bytes of a multi-byte character could be
        // negative and pass the test for control characters below.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0x0F];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return true;
}

bool appendValue(std::string& out, const WireValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot
        // run out of room.
        std::array<char, 24> buf{};
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), *i);
        out.append(buf.data(), r.ptr);
        return true;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        const auto text = formatWireNumber(*d);
        if (!text) {
            return false;
        }
        out += *text;
        return true;
    }
    return appendString(out, std::get<std::string>(value));
}

}  // namespace

std::string writeWireJSON(const WireFields& fields) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : fields) {
        if (!first) {
            out += ',';
        }
        first = false;
        if (!appendString(out, key)) {
            // The partly built text is dropped, so a caller gets either the complete object or an
            // empty one.
            return "{}";
        }
        out += ':';
        if (!appendValue(out, value)) {
            return "{}";
        }
    }
    out += '}';
    return out;
}

std::optional<std::string> formatWireNumber(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Catches -0 as well, which compares equal to 0 and would otherwise need its sign removed.
    if (value == 0) {
        return "0";
    }
    // Shortest round-trip digits come from to_chars in scientific form ("d.ddde+XX"); they are
    // then laid out with the same thresholds as JavaScript's number-to-text conversion.
    std::array<char, 32> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                 std::chars_format::scientific);
    const std::string_view sci(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char ch : sci.substr(0, e)) {
        if (ch != '.') {
            digits += ch;
        }
    }
    // The exponent text carries its own sign and may have a leading zero, as in "+03" or "-07";
    // atoi reads both.
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // value = 0.digits x 10^n

    // The digits were made from the absolute value, so the sign is put back here.
    std::string out = value < 0 ? "-" : "";
    if (k <= n && n <= 21) {
        // Whole number: 1500 has digits "15" and n = 4, so two zeros are added.
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12.5 has digits "125" and n = 2, giving "12" and "5".
        out += digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Small fraction: 0.00125 has digits "125" and n = -2, so two zeros follow the point.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        // Exponent form: 1.5e-7 has n = -6 and just misses the branch above, while 1e21 has n = 22
        // and is too large for the first two.
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
    }
    return out;
}

std::optional<std::string> formatDecimalNumber(double value) {
    auto text = formatWireNumber(value);
    if (!text) {
        return text;
    }
    // The fraction belongs before any exponent: "1e+21" becomes "1.0e+21", while "42" simply grows
    // to "42.0". Without an 'e', the search below covers the whole text.
    const std::size_t e = text->find('e');
    if (text->substr(0, e).find('.') == std::string::npos) {
        text->insert(e == std::string::npos ? text->size() : e, ".0");
    }
    return text;
}

std::optional<std::int64_t> truncateToInt64(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double t = std::trunc(value);
    // [-2^63, 2^63): both bounds are exact doubles, so the comparison itself cannot round.
    constexpr double kLimit = 9223372036854775808.0;
    // Converting a double outside the target range is undefined behaviour, so the test must come
    // before the cast. The lower bound itself is allowed, the upper one is not.
    if (t < -kLimit || t >= kLimit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(t);
}

}  // namespace nuvro::model
