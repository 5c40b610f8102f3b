// The report for people and for Waybar (status_report.h).
#include "app/cli/status_report.h"
#include "app/rules/figures.h"
#include "app/rules/format.h"
#include "app/rules/view_texts.h"
#include "model/unicode_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace nuvro::app {
namespace {

// Text from outside (firmware, plan names, reasons from servers) in a line for a terminal or a
// status bar: control characters could move the cursor, set the title or write the clipboard.
std::string outside(std::string_view text) {
    return model::escapeControls(text);
}

// Waybar reads its text and tooltip as Pango markup.
std::string pangoEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

struct Named {
    std::string_view name;
    std::string_view letter;
    const ProviderReport& provider;
};

std::string deviceText(const std::optional<DeviceReport>& device) {
    if (!device) {
        return "not known (NUVRO Link is not running)";
    }
    if (!device->connected) {
        return "not plugged in";
    }
    if (!device->answering) {
        return "saying hello\u2026";
    }
    std::string text = "connected";
    if (device->firmware) {
        text += " \u00b7 firmware " + outside(*device->firmware);
    }
    if (device->battery) {
        text += " \u00b7 battery " + std::to_string(*device->battery) + "%";
        if (device->charging) {
            text += " (charging)";
        }
    }
    return text;
}

std::optional<double> wall(std::optional<std::int64_t> seconds) {
    return seconds ? std::optional<double>(static_cast<double>(*seconds)) : std::nullopt;
}

// A window's length: the report's, else its slot's (a line from a copy that left it out).
double lengthOf(WindowSlot slot, const WindowReport& window) {
    return window.lengthSeconds ? static_cast<double>(*window.lengthSeconds)
                                : windowLength(slot, model::UsageWindow{});
}

// "5-hour" and "week" as the lines always said; other lengths by name ("This month").
std::string windowLabel(WindowSlot slot, const WindowReport& window) {
    const double length = lengthOf(slot, window);
    const std::string tag = windowTag(length);
    if (tag.empty()) {
        return "5-hour";
    }
    return tag == "wk" ? "week" : windowName(length);
}

// "Resets in 1h 00m", or "reset at 14:00, waiting for a new reading" once it passed unseen.
std::string resetLine(const WindowReport& window, double now) {
    return windowResetText(
        {.reset = wall(window.resetsAt), .resetPassed = wall(window.resetPassedAt)}, now);
}

// "From Codex logs · 14 min ago", "Last read 3 h ago", or empty while the figures are fresh.
// Only the windows the report calls stale count, so the note agrees with the report's keys
// (and the Waybar class) even when it is printed a little later than it was made.
std::string freshnessLine(const ProviderReport& provider, double now) {
    model::ProviderUsage usage;
    for (const auto& [from, to] :
         {std::pair{&provider.five, &usage.five}, std::pair{&provider.week, &usage.week}}) {
        if (!from->stale) {
            continue;
        }
        to->pct = from->percent;
        to->observed = wall(from->observedAt).value_or(0);
        to->origin = from->source ? model::originFrom(*from->source).value_or(model::Origin::live)
                                  : model::Origin::live;
    }
    return freshnessText(usage, now);
}

// The account's windows that have a figure, labelled.
std::vector<std::pair<std::string, const WindowReport*>> windowsOf(const ProviderReport& p) {
    std::vector<std::pair<std::string, const WindowReport*>> out;
    for (const auto& [slot, window] :
         {std::pair{WindowSlot::five, &p.five}, std::pair{WindowSlot::week, &p.week}}) {
        if (window->percent) {
            out.emplace_back(windowLabel(slot, *window), window);
        }
    }
    for (const auto& limit : p.scoped) {
        out.emplace_back(outside(limit.name.value_or("")), &limit);
    }
    return out;
}

std::string notApplying(const WindowReport& window) {
    return window.active ? "" : " (does not apply now)";
}

// What follows the figure in one-line bars: "wk", "mo", the model's name, "" for the 5-hour
// session and without a figure.
std::string bindingTag(const ProviderReport& p) {
    if (!p.binding) {
        return "";
    }
    switch (p.binding->window) {
        case WindowSlot::five:
            return windowTag(lengthOf(WindowSlot::five, p.five));
        case WindowSlot::week:
            return windowTag(lengthOf(WindowSlot::week, p.week));
        case WindowSlot::scoped:
            break;
    }
    return outside(p.binding->name);
}

// "92% wk", "100% Sonnet", "42%", or "--" without a figure.
std::string bindingText(const ProviderReport& p) {
    if (!p.binding) {
        return "--";
    }
    const std::string tag = bindingTag(p);
    return percentText(p.binding->percent) + (tag.empty() ? "" : " " + tag);
}

// "5-hour 42% · resets 14:05": clock times rather than countdowns, because a Waybar line is
// kept until the next change and a countdown in it would go stale.
std::string tooltipWindow(const std::string& label, const WindowReport& window, double now) {
    std::string line = (label == "week" ? "Week" : label) + " " + percentText(window.percent);
    if (window.resetPassedAt) {
        line += " \u00b7 " + resetLine(window, now);
    } else if (window.resetsAt) {
        line += " \u00b7 resets " + clockText(static_cast<double>(*window.resetsAt), now);
    }
    return line + notApplying(window);
}

// The value of `--text-format` field `name` ("claude", "openai_week", "level"); absent for a
// name that is none.
std::optional<std::string> fieldValue(std::string_view name, const StatusReport& report) {
    if (name == "level") {
        return std::string(levelName(reportLevel(report)));
    }
    for (const auto& [prefix, provider] :
         {std::pair{"claude", &report.claude}, std::pair{"openai", &report.openai}}) {
        if (!name.starts_with(prefix)) {
            continue;
        }
        const auto part = name.substr(std::string_view(prefix).size());
        if (part.empty()) {
            return bindingText(*provider);
        }
        if (part == "_pct") {
            return provider->binding ? percentText(provider->binding->percent) : "--";
        }
        if (part == "_window") {
            return bindingTag(*provider);
        }
        if (part == "_five") {
            return percentText(provider->five.percent);
        }
        if (part == "_week") {
            return percentText(provider->week.percent);
        }
    }
    return std::nullopt;
}

constexpr std::string_view kFieldList =
    "{claude}, {claude_pct}, {claude_window}, {claude_five}, {claude_week}, the same for "
    "openai, and {level}";

struct Expanded {
    std::string text;
    std::optional<std::string> error;
};

// `format` with its fields filled in from `report`, or why it is no format.
Expanded expand(std::string_view format, const StatusReport& report) {
    Expanded out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        const bool doubled = i + 1 < format.size() && format[i + 1] == c;
        if ((c == '{' || c == '}') && doubled) {
            out.text += c;
            ++i;
        } else if (c == '{') {
            const auto close = format.find('}', i + 1);
            if (close == std::string_view::npos) {
                out.error = "the brace in \"" + std::string(format.substr(i)) +
                            "\" is not closed in --text-format (write {{ for a brace)";
                return out;
            }
            const auto name = format.substr(i + 1, close - i - 1);
            const auto value = fieldValue(name, report);
            if (!value) {
                out.error = "unknown field {" + std::string(name) + "} in --text-format (" +
                            std::string(kFieldList) + ")";
                return out;
            }
            out.text += *value;
            i = close;
        } else if (c == '}') {
            out.error = std::string("a } without its { in --text-format (write }} for a brace)");
            return out;
        } else {
            out.text += c;
        }
    }
    return out;
}

// The demo answers for the running copy while it runs: its story's figures are no account's,
// and a bar or terminal beside it says so rather than pass them off as the user's.
bool demoFigures(const StatusReport& report) {
    const auto fromDemo = [](const ProviderReport& p) {
        return p.source == model::rawValue(model::Origin::demo);
    };
    return fromDemo(report.claude) || fromDemo(report.openai);
}

constexpr std::string_view kDemoNote = "the demo's sample figures, not your accounts";

}  // namespace

std::string reportText(const StatusReport& report, double now) {
    std::string out;
    for (const Named& p :
         {Named{"Claude", "C", report.claude}, Named{"OpenAI", "O", report.openai}}) {
        out += std::string(p.name);
        if (p.provider.plan) {
            out += " \u00b7 " + outside(*p.provider.plan);
        }
        out += "\n  " + outside(p.provider.status) + "\n";
        for (const auto& [label, window] : windowsOf(p.provider)) {
            // Labels as wide as "5-hour" keep the figures of the account's windows in a column.
            const std::size_t pad = label.size() < 6 ? 6 - label.size() : 0;
            out += "  " + label + std::string(pad, ' ') + "  " + percentText(window->percent) +
                   "  " + resetLine(*window, now) + notApplying(*window) + "\n";
        }
        if (const std::string fresh = freshnessLine(p.provider, now); !fresh.empty()) {
            out += "  " + fresh + "\n";
        }
    }
    out += "NUVRO\n  " + deviceText(report.device) + "\n";
    if (report.source == ReportSource::direct) {
        out += "(read directly: no NUVRO Link is running)\n";
    } else if (demoFigures(report)) {
        out += "(" + std::string(kDemoNote) + ")\n";
    }
    return out;
}

std::optional<std::string> textFormatError(std::string_view format) {
    return expand(format, StatusReport{}).error;
}

std::string reportWaybar(const StatusReport& report, double now,
                         const std::optional<std::string>& textFormat) {
    std::string text;
    std::string tooltip;
    std::optional<double> top;
    bool anyFigure = false;
    bool allStale = true;
    for (const Named& p :
         {Named{"Claude", "C", report.claude}, Named{"OpenAI", "O", report.openai}}) {
        if (!p.provider.shown) {
            continue;
        }
        if (!text.empty()) {
            text += " \u00b7 ";
            tooltip += "\n";
        }
        text += std::string(p.letter) + " " + bindingText(p.provider);
        tooltip += std::string(p.name);
        if (p.provider.plan) {
            tooltip += " \u00b7 " + outside(*p.provider.plan);
        }
        const auto windows = windowsOf(p.provider);
        for (const auto& [label, window] : windows) {
            tooltip += "\n" + tooltipWindow(label, *window, now);
        }
        if (windows.empty()) {
            tooltip += "\n" + outside(p.provider.status);
        }
        if (const std::string fresh = freshnessLine(p.provider, now); !fresh.empty()) {
            tooltip += "\n" + fresh;
        }
        if (const auto& binding = p.provider.binding) {
            anyFigure = true;
            allStale = allStale && p.provider.stale;
            if (!top || binding->percent > *top) {
                top = binding->percent;
            }
        }
    }
    if (text.empty()) {
        text = "--";
    }
    if (textFormat) {
        // Checked when the arguments were read; a format that is none keeps the default text.
        if (auto expanded = expand(*textFormat, report); !expanded.error) {
            text = std::move(expanded.text);
        }
    }
    tooltip += (tooltip.empty() ? "" : "\n") + std::string("NUVRO ") + deviceText(report.device);
    if (demoFigures(report)) {
        tooltip += "\nDemo: " + std::string(kDemoNote);
    }
    // Style sheets select on each class: the level always, "stale" when every figure shown is
    // an old one.
    nlohmann::json classes = nlohmann::json::array({std::string(levelName(reportLevel(report)))});
    if (anyFigure && allStale) {
        classes.push_back("stale");
    }
    nlohmann::json line{
        {"text", pangoEscaped(text)}, {"tooltip", pangoEscaped(tooltip)}, {"class", classes}};
    if (top) {
        line["percentage"] = static_cast<int>(std::lround(std::clamp(*top, 0.0, 100.0)));
    }
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string formatReport(const StatusReport& report, ReportFormat format, double now,
                         const std::optional<std::string>& textFormat) {
    switch (format) {
        case ReportFormat::json:
            return reportJSON(report);
        case ReportFormat::waybar:
            return reportWaybar(report, now, textFormat);
        case ReportFormat::text:
            break;
    }
    return reportText(report, now);
}

}  // namespace nuvro::app
