/*
 * Builds the lines for the device in two forms: JSON objects, whose fields mostly go through
 * writeWireJSON, and plain commands joined from words. The greeting is the exception, being
 * spliced together as text. isTextCommand tells the forms apart by the first character alone.
 * Nothing is kept between calls except the process's time zone data, which localUTCOffset reloads.
 */
#include "model/wire.h"

#include "model/base64.h"
#include "model/json_writer.h"

#include <algorithm>
#include <ctime>

namespace nuvro::model {

namespace {

// Works byte by byte yet leaves multi-byte UTF-8 characters whole, since their bytes are all 0x80
// or above. The unsigned cast matters: where char is signed, those bytes would compare as negative
// and be dropped.
std::string withoutControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte != 0x7F) {
            out += ch;
        }
    }
    return out;
}

// An absent value gets no key at all, so the device can tell "not reported" from 0. The reset is
// checked apart from the percentage, and one that does not fit 64 bits loses only its own key.
void putWindow(WireFields& fields, const UsageWindow& window, const char* pctKey,
               const char* resetKey) {
    if (window.pct) {
        fields[pctKey] = *window.pct;
    }
    if (window.reset) {
        if (const auto reset = truncateToInt64(*window.reset)) {
            fields[resetKey] = *reset;
        }
    }
}

std::string onOff(bool on) {
    return on ? "on" : "off";
}

}  // namespace

std::string greetingLine(std::string_view appVersion) {
    return R"({"t":"hello","app":"mac-)" + withoutControlCharacters(appVersion) + R"("})";
}

std::string timeLine(double now, std::int64_t tzOffsetSeconds) {
    const auto epoch = truncateToInt64(now);
    if (!epoch) {
        return "{}";
    }
    return writeWireJSON({{"t", "time"}, {"epoch", *epoch}, {"tz", tzOffsetSeconds}});
}

std::string usageLine(const ProviderUsage& usage, std::string_view p) {
    WireFields fields{{"t", "usage"}, {"p", std::string(p)}};
    putWindow(fields, usage.five, "s5", "r5");
    putWindow(fields, usage.week, "s7", "r7");
    return writeWireJSON(fields);
}

std::string planLine(std::string_view name) {
    return writeWireJSON({{"t", "plan"}, {"p", "claude"}, {"name", std::string(name)}});
}

std::string scopesList(const std::vector<ScopedLimit>& scoped) {
    std::string list;
    for (const ScopedLimit& limit : scoped) {
        const auto pct = formatDecimalNumber(limit.pct);
        if (!pct) {
            continue;
        }
        std::string name = limit.name;
        std::erase_if(name, [](char ch) { return ch == '|' || ch == ';'; });
        // Tests the list and not the loop position, so a skipped first limit leaves no leading
        // separator: a NaN limit followed by Sonnet at 7.5 with no reset gives "Sonnet|7.5|0".
        if (!list.empty()) {
            list += ';';
        }
        list += name + '|' + *pct + '|' + std::to_string(limit.reset);
    }
    return list;
}

std::string scopesLine(std::string_view list) {
    return writeWireJSON({{"t", "scopes"}, {"p", "claude"}, {"list", std::string(list)}});
}

std::string sessLine(std::string_view list) {
    return writeWireJSON({{"t", "sess"}, {"list", std::string(list)}});
}

std::string iconDataLine(Provider provider, int offset, std::span<const std::uint8_t> piece) {
    return writeWireJSON({{"t", "icon"},
                          {"p", std::string(rawValue(provider))},
                          {"o", std::int64_t{offset}},
                          {"d", base64Encode(piece)}});
}

std::string iconClearLine(Provider provider) {
    return writeWireJSON(
        {{"t", "icon"}, {"p", std::string(rawValue(provider))}, {"clear", std::int64_t{1}}});
}

std::string cfgNightLine(bool on) {
    return writeWireJSON({{"t", "cfg"}, {"night", std::int64_t{on ? 1 : 0}}});
}

std::string cfgWindowLine(int start, int end) {
    return writeWireJSON({{"t", "cfg"}, {"ns", std::int64_t{start}}, {"ne", std::int64_t{end}}});
}

std::string brightCommand(std::int64_t level) {
    return "bright " + std::to_string(level);
}

std::string persCommand(std::int64_t index) {
    static constexpr const char* kNames[] = {"calm", "cheeky", "dramatic"};
    // The clamp also keeps the array access in bounds: -1 gives "calm" and 9 gives "dramatic".
    return std::string("pers ") + kNames[std::clamp<std::int64_t>(index, 0, 2)];
}

std::string faceDownCommand(bool on) {
    return "imu facedown " + onOff(on);
}

std::string soundCommand(bool on) {
    return "sound " + onOff(on);
}

std::string gestureCommand(std::string_view name) {
    return "g " + withoutControlCharacters(name);
}

bool isTextCommand(std::string_view line) {
    return !line.empty() && line.front() != '{' && line.front() != '!';
}

std::int64_t localUTCOffset(double now) {
    const auto seconds = truncateToInt64(now);
    if (!seconds) {
        return 0;
    }
    const auto t = static_cast<std::time_t>(*seconds);
    // localtime_r need not look at the zone again; the machine may have moved to another one
    // since the last line, so read it afresh every time.
    ::tzset();
    std::tm local{};
    // The conversion fails when the year does not fit the tm structure, which a 64-bit time can
    // cause.
    if (localtime_r(&t, &local) == nullptr) {
        return 0;
    }
    // The offset holds for the instant asked about, daylight saving included: a UTC+1 zone on
    // summer time gives 7200.
    return local.tm_gmtoff;
}

}  // namespace nuvro::model
