/*
 * Turns loosely typed JSON into optional C++ values, so that a wrong kind or an unusable value
 * comes out as absent. A caller parses a text into an object, looks a member up, and hands the
 * resulting pointer to one of the typed readers; these accept nullptr, so a lookup needs no check
 * in between. Timestamps take one of two paths: numbers are scaled and range-checked, while
 * strings go through a strict hand-written date parser that uses integer calendar arithmetic.
 * Nothing here keeps state between calls.
 */
#include "support/json_readers.h"

#include "model/json_parse.h"

#include <cmath>
#include <cstdint>

namespace nuvro::support {
namespace {

// The two units cannot be confused: the latest accepted time is about 4.1e9 in seconds, far below
// this limit, and the earliest is about 1.58e12 in milliseconds, above it.
constexpr double kMillisecondsAbove = 1'000'000'000'000.0;
constexpr double kEarliestTimestamp = 1'577'836'800.0;  // 2020-01-01T00:00:00Z
constexpr double kLatestTimestamp = 4'102'444'800.0;    // 2100-01-01T00:00:00Z

// Days from 1970-01-01 to the given proleptic Gregorian date (Howard Hinnant's algorithm), so
// no time-zone state or mktime is involved.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Days since 1 March: 1 March gives 0, and 1 January gives (153 * 10 + 2) / 5 = 306.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the number of days in 400 years, and 719468 shifts day 0 from 0000-03-01 to
    // 1970-01-01. For 1970-01-01 the era is 4 and dayOfEra 135080, so 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// `month` must be 1 to 12, as it indexes the table unchecked.
unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `count` ASCII digits at `pos`, advancing it.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, unsigned& out) {
    // `pos` must not be past the end, or this unsigned subtraction would wrap. On failure both
    // `pos` and `out` keep their old values.
    if (text.size() - pos < count) {
        return false;
    }
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) {
        return false;
    }
    ++pos;
    return true;
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", fields range-checked; leap seconds are
// refused rather than guessed at.
std::optional<double> parseInternetDateTime(std::string_view text) {
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') ||
        !readDigits(text, pos, 2, month) || !expect(text, pos, '-') ||
        !readDigits(text, pos, 2, day) || !expect(text, pos, 'T') ||
        !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') ||
        !readDigits(text, pos, 2, minute) || !expect(text, pos, ':') ||
        !readDigits(text, pos, 2, second)) {
        return std::nullopt;
    }
    // The order matters: the month is checked before daysInMonth uses it as an index.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }

    double fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        // Digits past nanoseconds are accepted but cannot change a double of this size.
        std::uint64_t digits = 0;
        double scale = 1;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Stopping at nine digits also keeps `digits` from overflowing on a long fraction;
            // ".123" ends as 123 / 1000.
            if (pos - start < 9) {
                digits = digits * 10 + static_cast<std::uint64_t>(text[pos] - '0');
                scale *= 10;
            }
            ++pos;
        }
        // A dot needs at least one digit after it.
        if (pos == start) {
            return std::nullopt;
        }
        fraction = static_cast<double>(digits) / scale;
    }

    std::int64_t offsetSeconds = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        unsigned offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, ':') ||
            !readDigits(text, pos, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // The sign covers the minutes as well: "-03:30" gives -12600.
        offsetSeconds =
            sign * (std::int64_t{offsetHours} * 3600 + std::int64_t{offsetMinutes} * 60);
    } else {
        return std::nullopt;
    }
    // Anything left over, even a space, makes the whole text invalid.
    if (pos != text.size()) {
        return std::nullopt;
    }

    // Local time minus its offset is UTC: 09:00:00+09:00 is 32400 - 32400, midnight UTC. The
    // 64-bit signed terms let dates before 1970 come out negative.
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 +
                                 std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second -
                                 offsetSeconds;
    return static_cast<double>(seconds) + fraction;
}

}  // namespace

// The pointer refers into `object`, so it must not outlive it or be used after the member is
// removed. A member holding JSON null gives a non-null pointer, which the typed readers then treat
// as absent.
const nlohmann::json* jsonMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> jsonNumber(const nlohmann::json* value) {
    // is_number() is false for booleans, so true and false never count as numbers.
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    // Integers beyond 2^53 may be rounded here, since a double cannot hold them all exactly.
    const double number = value->get<double>();
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::optional<double> jsonTimestamp(const nlohmann::json* value) {
    if (const auto number = jsonNumber(value)) {
        // For example, 1735689600000 becomes 1735689600, which is 2025-01-01T00:00:00Z.
        const double seconds = *number > kMillisecondsAbove ? *number / 1000 : *number;
        if (seconds < kEarliestTimestamp || seconds > kLatestTimestamp) {
            return std::nullopt;
        }
        return seconds;
    }
    if (value != nullptr && value->is_string()) {
        // The string is read in place through a reference, without a copy.
        return parseInternetDateTime(value->get_ref<const std::string&>());
    }
    return std::nullopt;
}

std::optional<std::string> jsonText(const nlohmann::json* value) {
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<nlohmann::json> parseJSONObject(std::string_view text) {
    auto parsed = model::parseJSON(text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace nuvro::support
