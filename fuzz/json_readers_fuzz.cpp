// The forgiving JSON readers on any text: `parseJSONObject` on the whole input, then
// `jsonMember`, `jsonNumber`, `jsonText` and `jsonTimestamp` on every value inside, and
// `jsonTimestamp` on the input itself as a text. Internet date-times are checked against the C
// library's calendar (strptime and timegm).
#include "fuzz_support.h"
#include "model/utf8.h"
#include "support/json_readers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;
using namespace nuvro::support;

constexpr double kEarliest = 1'577'836'800;  // 2020-01-01T00:00:00Z
constexpr double kLatest = 4'102'444'800;    // 2100-01-01T00:00:00Z

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int twoDigits(std::string_view text) {
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// What a date-time text means, by the C library: absent when it is not
// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" with every field in range. The shape is
// matched by hand: a regular expression recurses once per character and long fractions would
// overflow the stack.
std::optional<double> referenceDateTime(std::string_view text) {
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < kShape.size() + 1) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == 'd' ? !isDigit(text[i]) : text[i] != kShape[i]) {
            return std::nullopt;
        }
    }
    std::size_t pos = kShape.size();
    double fraction = 0;
    if (text[pos] == '.') {
        const std::size_t start = pos++;
        while (pos < text.size() && isDigit(text[pos])) {
            ++pos;
        }
        if (pos == start + 1) {
            return std::nullopt;
        }
        fraction =
            std::strtod(("0" + std::string(text.substr(start, pos - start))).c_str(), nullptr);
    }
    double offset = 0;
    const std::string_view zone = text.substr(pos);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !isDigit(zone[1]) ||
            !isDigit(zone[2]) || zone[3] != ':' || !isDigit(zone[4]) || !isDigit(zone[5])) {
            return std::nullopt;
        }
        const int hours = twoDigits(zone.substr(1));
        const int minutes = twoDigits(zone.substr(4));
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        offset = (zone[0] == '-' ? -1 : 1) * (hours * 3600.0 + minutes * 60.0);
    }

    const std::string stamp(text.substr(0, kShape.size()));
    std::tm parts{};
    const char* end = ::strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    const std::tm asRead = parts;
    const std::time_t seconds = ::timegm(&parts);
    // timegm normalises out-of-range fields (February 30, second 60): such a text is no time.
    if (parts.tm_year != asRead.tm_year || parts.tm_mon != asRead.tm_mon ||
        parts.tm_mday != asRead.tm_mday || parts.tm_hour != asRead.tm_hour ||
        parts.tm_min != asRead.tm_min || parts.tm_sec != asRead.tm_sec) {
        return std::nullopt;
    }
    return static_cast<double>(seconds) - offset + fraction;
}

void checkTimestampText(std::string_view text, std::optional<double> read) {
    const auto expected = referenceDateTime(text);
    NUVRO_FUZZ_CHECK(read.has_value() == expected.has_value());
    if (read) {
        NUVRO_FUZZ_CHECK(std::isfinite(*read));
        // The fraction goes through different arithmetic: allow a microsecond and a few units
        // in the last place of a time this far from 1970.
        NUVRO_FUZZ_CHECK(std::fabs(*read - *expected) <= 1e-6 + 1e-15 * std::fabs(*expected));
    }
}

void checkValue(const json& value) {
    const auto number = jsonNumber(&value);
    NUVRO_FUZZ_CHECK(number.has_value() == value.is_number());  // the parser gives no infinities
    if (number) {
        NUVRO_FUZZ_CHECK(std::isfinite(*number));
        NUVRO_FUZZ_CHECK(*number == value.get<double>());
    }

    const auto text = jsonText(&value);
    NUVRO_FUZZ_CHECK(text.has_value() == value.is_string());
    if (text) {
        NUVRO_FUZZ_CHECK(*text == value.get_ref<const std::string&>());
    }

    const auto timestamp = jsonTimestamp(&value);
    if (number) {
        const double seconds = *number > 1e12 ? *number / 1000 : *number;
        const bool inRange = seconds >= kEarliest && seconds <= kLatest;
        NUVRO_FUZZ_CHECK(timestamp.has_value() == inRange);
        NUVRO_FUZZ_CHECK(!timestamp || *timestamp == seconds);
    } else if (text) {
        checkTimestampText(*text, timestamp);
    } else {
        NUVRO_FUZZ_CHECK(!timestamp);
    }

    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            NUVRO_FUZZ_CHECK(jsonMember(value, it.key()) == &*it);
        }
        NUVRO_FUZZ_CHECK(jsonMember(value, "\x01 no such key") == nullptr);
    } else {
        NUVRO_FUZZ_CHECK(jsonMember(value, "") == nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = nuvro::fuzz::asText(data, size);
    NUVRO_FUZZ_CHECK(jsonNumber(nullptr) == std::nullopt);
    NUVRO_FUZZ_CHECK(jsonTimestamp(nullptr) == std::nullopt);
    NUVRO_FUZZ_CHECK(jsonText(nullptr) == std::nullopt);

    if (const auto object = parseJSONObject(text)) {
        NUVRO_FUZZ_CHECK(object->is_object());
        NUVRO_FUZZ_CHECK(nuvro::model::isValidUTF8(text));
        // Valid JSON holds no NUL byte anywhere, not even inside a string.
        NUVRO_FUZZ_CHECK(text.find('\0') == std::string_view::npos);
        nuvro::fuzz::forEachValue(*object, checkValue);
    }
    // The date-time reader sees the raw input too, without having to be found inside JSON.
    if (nuvro::model::isValidUTF8(text)) {
        const json asString = std::string(text);
        checkValue(asString);
    }
    return 0;
}
