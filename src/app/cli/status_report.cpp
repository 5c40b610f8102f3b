#include "app/cli/status_report.h"

#include "app/rules/account_texts.h"
#include "app/rules/view_texts.h"
#include "model/json_writer.h"
#include "support/json_readers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace nuvro::app {
namespace {

using nlohmann::json;

WindowReport windowReport(const model::UsageWindow& window) {
    WindowReport report;
    if (window.pct && std::isfinite(*window.pct)) {
        report.percent = window.pct;
    }
    if (window.reset) {
        report.resetsAt = model::truncateToInt64(*window.reset);
    }
    return report;
}

ProviderReport providerReport(model::Provider provider,
                              const std::optional<model::ProviderUsage>& usage,
                              const Connection& conn, bool shown,
                              std::optional<model::Provider> connecting) {
    ProviderReport report;
    report.shown = shown;
    const Connection effective = shown ? conn : Connection::off();
    report.connection = std::string(kindName(effective.kind));
    report.status = connectionText(provider, effective, connecting);
    if (shown && usage) {
        report.five = windowReport(usage->five);
        report.week = windowReport(usage->week);
        report.plan = usage->planLabel();
    }
    return report;
}

std::optional<double> highest(std::initializer_list<std::optional<double>> figures) {
    std::optional<double> top;
    for (const auto& figure : figures) {
        if (figure && (!top || *figure > *top)) {
            top = figure;
        }
    }
    return top;
}

json optionalJSON(const auto& value) {
    return value ? json(*value) : json(nullptr);
}

json windowJSON(const WindowReport& window) {
    return {{"percent", optionalJSON(window.percent)}, {"resetsAt", optionalJSON(window.resetsAt)}};
}

json providerJSON(const ProviderReport& provider) {
    return {{"shown", provider.shown},
            {"connection", provider.connection},
            {"status", provider.status},
            {"plan", optionalJSON(provider.plan)},
            {"level", std::string(levelName(providerLevel(provider)))},
            {"five", windowJSON(provider.five)},
            {"week", windowJSON(provider.week)}};
}

json deviceJSON(const std::optional<DeviceReport>& device) {
    if (!device) {
        return nullptr;
    }
    return {{"connected", device->connected},
            {"answering", device->answering},
            {"firmware", optionalJSON(device->firmware)},
            {"battery", optionalJSON(device->battery)},
            {"charging", device->charging}};
}

// Readers for a running copy's line: a member of the wrong kind reads as absent.
bool boolean(const json& object, std::string_view key) {
    const json* value = support::jsonMember(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::string text(const json& object, std::string_view key) {
    return support::jsonText(support::jsonMember(object, key)).value_or("");
}

WindowReport windowFrom(const json* value) {
    WindowReport window;
    if (value == nullptr) {
        return window;
    }
    window.percent = support::jsonNumber(support::jsonMember(*value, "percent"));
    if (auto reset = support::jsonNumber(support::jsonMember(*value, "resetsAt"))) {
        window.resetsAt = model::truncateToInt64(*reset);
    }
    return window;
}

ProviderReport providerFrom(const json* value) {
    ProviderReport provider;
    if (value == nullptr || !value->is_object()) {
        return provider;
    }
    provider.shown = boolean(*value, "shown");
    provider.connection = text(*value, "connection");
    provider.status = text(*value, "status");
    provider.plan = support::jsonText(support::jsonMember(*value, "plan"));
    provider.five = windowFrom(support::jsonMember(*value, "five"));
    provider.week = windowFrom(support::jsonMember(*value, "week"));
    return provider;
}

}  // namespace

StatusReport buildReport(const ReportInput& input) {
    StatusReport report;
    report.source = input.source;
    report.claude = providerReport(model::Provider::claude, input.claude, input.claudeConn,
                                   input.showClaude, input.connecting);
    report.openai = providerReport(model::Provider::openai, input.openai, input.openaiConn,
                                   input.showOpenAI, input.connecting);
    if (input.device) {
        const model::DeviceInfo& d = *input.device;
        DeviceReport device{.connected = d.connected, .answering = d.answering};
        device.firmware = d.firmware;
        // The battery as the popover's badge shows it; a figure that is not a number is none.
        if (const auto battery = batteryView(d); battery && std::isfinite(d.stat->pct)) {
            device.battery = static_cast<int>(std::lround(battery->fill));
            device.charging = battery->charging;
        }
        report.device = device;
    }
    return report;
}

Level providerLevel(const ProviderReport& provider) {
    if (!provider.shown) {
        return Level::calm;
    }
    const auto top = highest({provider.five.percent, provider.week.percent});
    return top ? levelOf(*top) : Level::calm;
}

Level reportLevel(const StatusReport& report) {
    return std::max(providerLevel(report.claude), providerLevel(report.openai));
}

std::string reportJSON(const StatusReport& report) {
    const json document{
        {"schema", kStatusSchema},
        {"source", report.source == ReportSource::app ? "app" : "direct"},
        {"level", std::string(levelName(reportLevel(report)))},
        {"claude", providerJSON(report.claude)},
        {"openai", providerJSON(report.openai)},
        {"device", deviceJSON(report.device)},
    };
    // Texts come from providers' replies: a broken byte is replaced rather than thrown over.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<StatusReport> reportFromJSON(std::string_view line) {
    const auto document = support::parseJSONObject(line);
    if (!document || support::jsonNumber(support::jsonMember(*document, "schema")) !=
                         static_cast<double>(kStatusSchema)) {
        return std::nullopt;
    }
    StatusReport report;
    const std::string source = text(*document, "source");
    if (source != "app" && source != "direct") {
        return std::nullopt;
    }
    report.source = source == "app" ? ReportSource::app : ReportSource::direct;
    report.claude = providerFrom(support::jsonMember(*document, "claude"));
    report.openai = providerFrom(support::jsonMember(*document, "openai"));
    if (const json* device = support::jsonMember(*document, "device");
        device != nullptr && device->is_object()) {
        DeviceReport d{.connected = boolean(*device, "connected"),
                       .answering = boolean(*device, "answering")};
        d.firmware = support::jsonText(support::jsonMember(*device, "firmware"));
        if (auto battery = support::jsonNumber(support::jsonMember(*device, "battery"))) {
            d.battery = static_cast<int>(std::lround(std::clamp(*battery, 0.0, 100.0)));
        }
        d.charging = boolean(*device, "charging");
        report.device = d;
    }
    return report;
}

}  // namespace nuvro::app
