// The report for people and for Waybar (status_report.h).
#include "app/cli/status_report.h"
#include "app/rules/format.h"
#include "app/rules/view_texts.h"
#include "model/unicode_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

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

std::optional<double> reset(const WindowReport& window) {
    return window.resetsAt ? std::optional<double>(static_cast<double>(*window.resetsAt))
                           : std::nullopt;
}

// "5-hour 42% · resets 14:05": clock times rather than countdowns, because a Waybar line is
// kept until the next change and a countdown in it would go stale.
std::string tooltipWindow(std::string_view label, const WindowReport& window, double now) {
    std::string line = std::string(label) + " " + percentText(window.percent);
    if (window.resetsAt) {
        line += " \u00b7 resets " + clockText(static_cast<double>(*window.resetsAt), now);
    }
    return line;
}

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
        for (const auto& [label, window] :
             {std::pair<std::string_view, const WindowReport&>{"5-hour", p.provider.five},
              std::pair<std::string_view, const WindowReport&>{"week  ", p.provider.week}}) {
            if (window.percent) {
                out += "  " + std::string(label) + "  " + percentText(window.percent) + "  " +
                       resetText(reset(window), now) + "\n";
            }
        }
    }
    out += "NUVRO\n  " + deviceText(report.device) + "\n";
    if (report.source == ReportSource::direct) {
        out += "(read directly: no NUVRO Link is running)\n";
    }
    return out;
}

std::string reportWaybar(const StatusReport& report, double now) {
    std::string text;
    std::string tooltip;
    std::optional<double> topFive;
    for (const Named& p :
         {Named{"Claude", "C", report.claude}, Named{"OpenAI", "O", report.openai}}) {
        if (!p.provider.shown) {
            continue;
        }
        if (!text.empty()) {
            text += " \u00b7 ";
            tooltip += "\n";
        }
        text += std::string(p.letter) + " " + percentText(p.provider.five.percent);
        tooltip += std::string(p.name);
        if (p.provider.plan) {
            tooltip += " \u00b7 " + outside(*p.provider.plan);
        }
        if (p.provider.five.percent || p.provider.week.percent) {
            tooltip += "\n" + tooltipWindow("5-hour", p.provider.five, now) + "\n" +
                       tooltipWindow("Week", p.provider.week, now);
        } else {
            tooltip += "\n" + outside(p.provider.status);
        }
        if (const auto five = p.provider.five.percent; five && (!topFive || *five > *topFive)) {
            topFive = five;
        }
    }
    if (text.empty()) {
        text = "--";
    }
    tooltip += (tooltip.empty() ? "" : "\n") + std::string("NUVRO ") + deviceText(report.device);
    nlohmann::json line{{"text", pangoEscaped(text)},
                        {"tooltip", pangoEscaped(tooltip)},
                        {"class", std::string(levelName(reportLevel(report)))}};
    if (topFive) {
        line["percentage"] = static_cast<int>(std::lround(std::clamp(*topFive, 0.0, 100.0)));
    }
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string formatReport(const StatusReport& report, ReportFormat format, double now) {
    switch (format) {
        case ReportFormat::json:
            return reportJSON(report);
        case ReportFormat::waybar:
            return reportWaybar(report, now);
        case ReportFormat::text:
            break;
    }
    return reportText(report, now);
}

}  // namespace nuvro::app
