/*
 * Carries the plan figures between JSON, a one-line request of space-separated words and the short
 * bar text. Session input goes through parseInput into Figures, which figuresRequest writes out
 * and barText shows; parseFiguresRequest reads such a request back under the same bounds, while
 * figuresFromReport fills Figures from a JSON report. When JSON is read, a missing or out-of-range
 * percentage becomes absent by itself and leaves the others standing, whereas one bad word refuses
 * a whole request. Nothing is kept between calls.
 */
#include "statusline/status_line.h"

#include "support/json_readers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace nuvro::statusline {
namespace {

// Figures above 100 are accepted up to this bound, which also keeps the integer cast in
// wholePercent well within range.
constexpr double kMaxPercent = 1000;
constexpr double kEarliest = 1'577'836'800;  // 2020-01-01T00:00:00Z
constexpr double kLatest = 4'102'444'800;    // 2100-01-01T00:00:00Z

std::optional<double> percentIn(const nlohmann::json* value) {
    const auto pct = support::jsonNumber(value);
    if (pct && *pct >= 0 && *pct <= kMaxPercent) {
        return pct;
    }
    return std::nullopt;
}

// The floor drops fractions of a second, so field later writes the time as a whole number. It
// cannot push a time below kEarliest, itself a whole number.
std::optional<double> resetIn(const nlohmann::json* value) {
    const auto at = support::jsonTimestamp(value);
    if (at && *at >= kEarliest && *at <= kLatest) {
        return std::floor(*at);
    }
    return std::nullopt;
}

Window windowIn(const nlohmann::json* limits, std::string_view key) {
    const nlohmann::json* object = limits != nullptr ? support::jsonMember(*limits, key) : nullptr;
    if (object == nullptr || !object->is_object()) {
        return {};
    }
    return {percentIn(support::jsonMember(*object, "used_percentage")),
            resetIn(support::jsonMember(*object, "resets_at"))};
}

std::string wholePercent(const std::optional<double>& pct) {
    if (!pct) {
        return "--";
    }
    // Halves go up: 41.5 gives "42%" and 41.4 gives "41%".
    return std::to_string(static_cast<long long>(std::floor(*pct + 0.5))) + "%";
}

// One decimal at most, as the figures are kept; whole numbers without one.
std::string field(const std::optional<double>& value, bool isPercent) {
    if (!value) {
        return "-";
    }
    char text[32];
    // Rounding comes before the whole-number test, so 41.26 is written "41.3" but 42.04 becomes
    // "42", not "42.0".
    const double rounded = isPercent ? std::round(*value * 10) / 10 : *value;
    if (rounded == std::floor(rounded)) {
        std::snprintf(text, sizeof text, "%.0f", rounded);
    } else {
        std::snprintf(text, sizeof text, "%.1f", rounded);
    }
    return text;
}

// The outer optional is absent for a malformed word, the inner one for "-", a figure that is
// validly missing.
std::optional<std::optional<double>> readField(std::string_view text) {
    if (text == "-") {
        return std::optional<double>{};
    }
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole word must be used up, so "12x" fails; from_chars also accepts "inf" and "nan",
    // hence the finiteness test.
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return std::optional<double>{value};
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    // Stops after six words, one more than a request has, so an overlong line shows by its count
    // without being split to its end.
    while (!line.empty() && out.size() <= 5) {
        const auto space = line.find(' ');
        out.push_back(line.substr(0, space));
        if (space == std::string_view::npos) {
            break;
        }
        line.remove_prefix(space + 1);
    }
    return out;
}

Window reportWindow(const nlohmann::json& provider, std::string_view key) {
    const nlohmann::json* window = support::jsonMember(provider, key);
    if (window == nullptr || !window->is_object()) {
        return {};
    }
    // A demo's sample figures are nobody's usage: Claude Code's bar must not show them as its own.
    if (const nlohmann::json* source = support::jsonMember(*window, "source");
        source != nullptr && source->is_string() && source->get<std::string>() == "demo") {
        return {};
    }
    return {percentIn(support::jsonMember(*window, "percent")),
            support::jsonNumber(support::jsonMember(*window, "resetsAt"))};
}

}  // namespace

std::string_view faultMessage(InputFault fault) {
    switch (fault) {
        case InputFault::notJSONObject:
            return "nuvro-statusline: the input is not a JSON object; nothing was handed over";
        case InputFault::tooLarge:
            return "nuvro-statusline: the input is larger than 1 MiB; nothing was handed over";
        case InputFault::tooSlow:
            return "nuvro-statusline: the input did not end within 1 s; nothing was handed over";
        case InputFault::unreadable:
            return "nuvro-statusline: standard input could not be read; nothing was handed over";
    }
    return "nuvro-statusline: unusable input";
}

std::optional<Figures> parseInput(std::string_view text) {
    const auto root = support::parseJSONObject(text);
    if (!root) {
        return std::nullopt;
    }
    const nlohmann::json* limits = support::jsonMember(*root, "rate_limits");
    // A "rate_limits" of another type counts as missing: the result is Figures without values, not
    // the absent result kept for input that is no object.
    if (limits != nullptr && !limits->is_object()) {
        limits = nullptr;
    }
    return Figures{windowIn(limits, "five_hour"), windowIn(limits, "seven_day")};
}

std::string barText(const Figures& figures) {
    return "NUVRO 5h " + wholePercent(figures.five.pct) + " \u00b7 wk " +
           wholePercent(figures.week.pct);
}

std::string figuresRequest(const Figures& figures) {
    std::string line(kFiguresRequest);
    for (const Window* window : {&figures.five, &figures.week}) {
        line += ' ' + field(window->pct, true) + ' ' + field(window->reset, false);
    }
    return line;
}

std::optional<Figures> parseFiguresRequest(std::string_view line) {
    const auto parts = words(line);
    // A trailing space leaves no empty word behind in words, so it has to be refused separately.
    if (line.ends_with(' ') || parts.size() != 5 || parts[0] != kFiguresRequest) {
        return std::nullopt;
    }
    Figures figures;
    Window* windows[] = {&figures.five, &figures.week};
    for (int i = 0; i < 2; ++i) {
        // Words 1 and 2 belong to five, 3 and 4 to week.
        const auto pct = readField(parts[1 + 2 * i]);
        const auto reset = readField(parts[2 + 2 * i]);
        if (!pct || !reset || (*pct && (**pct < 0 || **pct > kMaxPercent)) ||
            (*reset && (**reset < kEarliest || **reset > kLatest))) {
            return std::nullopt;
        }
        *windows[i] = Window{*pct, *reset};
    }
    if (!figures.any()) {
        return std::nullopt;
    }
    return figures;
}

std::optional<Figures> figuresFromReport(std::string_view line) {
    const auto root = support::parseJSONObject(line);
    if (!root) {
        return std::nullopt;
    }
    const nlohmann::json* claude = support::jsonMember(*root, "claude");
    if (claude == nullptr || !claude->is_object()) {
        return std::nullopt;
    }
    // A missing window gives absent figures here, not an absent result.
    return Figures{reportWindow(*claude, "five"), reportWindow(*claude, "week")};
}

}  // namespace nuvro::statusline
