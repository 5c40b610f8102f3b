/*
 * Turns usage readings into a StatusReport and carries that report through JSON and back.
 * buildReport runs both providers through providerReport, which takes the windows, the binding one
 * and staleness from shared rules and keeps only the results. reportJSON writes them on one line;
 * reportFromJSON checks schema and source, then reads the rest leniently. Writers and readers are
 * paired by key (windowJSON with windowFrom, bindingJSON with bindingFrom), so a key has to change
 * on both sides. Levels are written but not read back, since providerLevel derives them again from
 * the binding figure.
 */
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

// Absent stays absent, and a value that truncateToInt64 gives no integer for becomes absent as
// well.
std::optional<std::int64_t> seconds(std::optional<double> when) {
    return when ? model::truncateToInt64(*when) : std::nullopt;
}

// The figure's own keys, shared by the account's windows and the model limits.
WindowReport figureReport(const ShownWindow& shown, double now) {
    const model::UsageWindow& window = shown.window;
    WindowReport report;
    // A NaN or infinite figure counts as no figure: percent stays absent, and putPace then gives
    // the window no pace either.
    if (window.pct && std::isfinite(*window.pct)) {
        report.percent = window.pct;
    }
    report.resetsAt = seconds(window.reset);
    report.name = shown.name;
    // Zero or less means no reading time, so the field is left out rather than reported as a
    // moment around 1970.
    if (window.observed > 0) {
        report.observedAt = model::truncateToInt64(window.observed);
    }
    report.source = std::string(model::rawValue(window.origin));
    report.stale = isStale(window, now);
    report.resetPassedAt = seconds(window.resetPassed);
    report.active = shown.active;
    return report;
}

// One of the account's windows; only the reset time when it has no figure.
WindowReport windowReport(WindowSlot slot, const model::UsageWindow& window,
                          const std::vector<ShownWindow>& shown, double now) {
    const auto found = std::find_if(shown.begin(), shown.end(),
                                    [slot](const ShownWindow& s) { return s.slot == slot; });
    // Everything but the reset keeps its default here, so a window without a figure reads as not
    // stale and has no name, source or length.
    if (found == shown.end()) {
        return WindowReport{.resetsAt = seconds(window.reset)};
    }
    WindowReport report = figureReport(*found, now);
    // The length is set here and not in figureReport because model limits go through that function
    // too, and theirs must stay absent.
    report.lengthSeconds = model::truncateToInt64(windowLength(slot, found->window));
    return report;
}

// Call this after windowReport has filled the window: without a percent the pace is dropped, so a
// pace does not appear beside a missing figure.
void putPace(WindowReport& window, const std::optional<Pace>& pace, double now) {
    if (!pace || !window.percent) {
        return;
    }
    // To a tenth, as the figures themselves: more would claim a precision the fit has not.
    const auto tenth = [](std::optional<double> v) -> std::optional<double> {
        // Halves round away from zero: 12.34 becomes 123.4, then 123, then 12.3, while -0.25
        // becomes -2.5, then -3, then -0.3. A value that is not finite becomes absent.
        return v && std::isfinite(*v) ? std::optional(std::round(*v * 10) / 10) : std::nullopt;
    };
    // The sentence is made from the pace as computed, not from the rounded numbers beside it.
    window.pace = PaceReport{.ahead = tenth(pace->ahead),
                             .ratePerHour = tenth(pace->rate),
                             .lastsToReset = pace->lastsToReset,
                             .text = paceText(pace, now)};
    window.etaLimit = seconds(pace->limitAt);
}

// Fills connection and status first, so they are there even when the early return leaves the
// provider without figures. The windows, the binding one and staleness are all judged at the same
// `now`.
ProviderReport providerReport(model::Provider provider,
                              const std::optional<model::ProviderUsage>& usage,
                              const Connection& conn, bool shown,
                              std::optional<model::Provider> connecting, double now,
                              const std::array<std::optional<Pace>, 2>& paces) {
    ProviderReport report;
    report.shown = shown;
    // A hidden provider is described as if its connection were off, whatever `conn` says, so its
    // real state does not reach the report.
    const Connection effective = shown ? conn : Connection::off();
    report.connection = std::string(kindName(effective.kind));
    report.status = connectionText(provider, effective, connecting);
    if (!shown || !usage) {
        return report;
    }
    // One list serves the account's windows, the model limits and the latest reading time below,
    // which keeps them in agreement.
    const auto windows = shownWindows(*usage, now);
    report.five = windowReport(WindowSlot::five, usage->five, windows, now);
    report.week = windowReport(WindowSlot::week, usage->week, windows, now);
    putPace(report.five, paces[0], now);
    putPace(report.week, paces[1], now);
    for (const auto& window : windows) {
        if (window.slot == WindowSlot::scoped) {
            report.scoped.push_back(figureReport(window, now));
        }
        // Model limits count here too, so the provider's time can be later than that of both
        // account windows. The comparison is with the whole seconds already stored; a reading
        // within the same second merely stores that second again.
        if (window.window.observed > 0 &&
            (!report.observedAt || window.window.observed > *report.observedAt)) {
            report.observedAt = model::truncateToInt64(window.window.observed);
        }
    }
    if (const auto binding = bindingWindow(*usage, now)) {
        // `pct` is dereferenced unchecked, which relies on bindingWindow returning only a window
        // that has a figure.
        report.binding = BindingReport{.window = binding->slot,
                                       .name = binding->name,
                                       .percent = *binding->window.pct,
                                       .resetsAt = seconds(binding->window.reset)};
        report.source = std::string(model::rawValue(binding->window.origin));
    }
    report.stale = allStale(*usage, now);
    report.plan = usage->planLabel();
    return report;
}

// An absent value is written as null instead of being left out, so the set of keys stays the same
// whatever is known.
json optionalJSON(const auto& value) {
    return value ? json(*value) : json(nullptr);
}

// The keys every figure has, the account's windows' and the model limits' alike.
json figureJSON(const WindowReport& figure) {
    // The library makes an object of a braced list only if its elements are all pairs starting
    // with a string; an element of another shape would turn the whole result into an array.
    return {{"percent", optionalJSON(figure.percent)},
            {"resetsAt", optionalJSON(figure.resetsAt)},
            {"name", optionalJSON(figure.name)},
            {"observed_at", optionalJSON(figure.observedAt)},
            {"source", optionalJSON(figure.source)},
            {"stale", figure.stale},
            {"reset_passed_at", optionalJSON(figure.resetPassedAt)}};
}

json windowJSON(const WindowReport& window) {
    json object = figureJSON(window);
    object["length_seconds"] = optionalJSON(window.lengthSeconds);
    // Null says there is no pace at all, while an object with a null `ahead` or `rate_per_hour`
    // says only that number is not known.
    object["pace"] = window.pace ? json{{"ahead", optionalJSON(window.pace->ahead)},
                                        {"rate_per_hour", optionalJSON(window.pace->ratePerHour)},
                                        {"lasts_to_reset", window.pace->lastsToReset},
                                        {"text", window.pace->text}}
                                 : json(nullptr);
    object["eta_limit"] = optionalJSON(window.etaLimit);
    return object;
}

json scopedJSON(const std::vector<WindowReport>& limits) {
    // Starting from an explicit array makes an empty list print as [], where a default json value
    // would print as null.
    json list = json::array();
    for (const auto& limit : limits) {
        json object = figureJSON(limit);
        object["active"] = limit.active;
        list.push_back(std::move(object));
    }
    return list;
}

json bindingJSON(const std::optional<BindingReport>& binding) {
    if (!binding) {
        return nullptr;
    }
    return {{"window", std::string(rawValue(binding->window))},
            {"name", binding->name},
            {"percent", binding->percent},
            {"resetsAt", optionalJSON(binding->resetsAt)}};
}

json providerJSON(const ProviderReport& provider) {
    return {{"shown", provider.shown},
            {"connection", provider.connection},
            {"status", provider.status},
            {"plan", optionalJSON(provider.plan)},
            {"level", std::string(levelName(providerLevel(provider)))},
            {"five", windowJSON(provider.five)},
            {"week", windowJSON(provider.week)},
            {"scoped", scopedJSON(provider.scoped)},
            {"binding", bindingJSON(provider.binding)},
            {"observed_at", optionalJSON(provider.observedAt)},
            {"source", optionalJSON(provider.source)},
            {"stale", provider.stale}};
}

// Null means nothing is known of the device; an object with `connected` false means it is known to
// be unplugged. deviceText words the two differently.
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
    // A missing key reads as false, so a flag whose absence should mean true needs its own test,
    // as `active` has in scopedFrom.
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Missing and empty text look the same here; optionalText keeps them apart.
std::string text(const json& object, std::string_view key) {
    return support::jsonText(support::jsonMember(object, key)).value_or("");
}

std::optional<std::int64_t> wholeSeconds(const json& object, std::string_view key) {
    const auto number = support::jsonNumber(support::jsonMember(object, key));
    return number ? model::truncateToInt64(*number) : std::nullopt;
}

std::optional<std::string> optionalText(const json& object, std::string_view key) {
    return support::jsonText(support::jsonMember(object, key));
}

// Reads back the keys figureJSON writes. `active` is not among them and stays true until
// scopedFrom sets it.
WindowReport figureFrom(const json& value) {
    WindowReport figure;
    figure.percent = support::jsonNumber(support::jsonMember(value, "percent"));
    figure.resetsAt = wholeSeconds(value, "resetsAt");
    figure.name = optionalText(value, "name");
    figure.observedAt = wholeSeconds(value, "observed_at");
    figure.source = optionalText(value, "source");
    figure.stale = boolean(value, "stale");
    figure.resetPassedAt = wholeSeconds(value, "reset_passed_at");
    return figure;
}

// Takes a pointer because the member may be missing; that case, a null and a wrong kind all give a
// window without figures.
WindowReport windowFrom(const json* value) {
    if (value == nullptr || !value->is_object()) {
        return {};
    }
    WindowReport window = figureFrom(*value);
    // When this is absent, the text and Waybar forms fall back on the usual length of the slot.
    window.lengthSeconds = wholeSeconds(*value, "length_seconds");
    if (const json* pace = support::jsonMember(*value, "pace"); pace && pace->is_object()) {
        window.pace = PaceReport{
            .ahead = support::jsonNumber(support::jsonMember(*pace, "ahead")),
            .ratePerHour = support::jsonNumber(support::jsonMember(*pace, "rate_per_hour")),
            .lastsToReset = boolean(*pace, "lasts_to_reset"),
            .text = text(*pace, "text")};
    }
    window.etaLimit = wholeSeconds(*value, "eta_limit");
    return window;
}

std::vector<WindowReport> scopedFrom(const json* value) {
    std::vector<WindowReport> limits;
    if (value == nullptr || !value->is_array()) {
        return limits;
    }
    // Items that are not objects are skipped one by one, so a bad entry does not cost the others,
    // and the order is kept.
    for (const json& item : *value) {
        if (item.is_object()) {
            WindowReport limit = figureFrom(item);
            // A limit said to apply unless the line says otherwise, as the sources read them.
            const json* active = support::jsonMember(item, "active");
            // Only an explicit false turns a limit off: a missing key, a null or the string
            // "false" all leave it active.
            limit.active = active == nullptr || !active->is_boolean() || active->get<bool>();
            limits.push_back(std::move(limit));
        }
    }
    return limits;
}

// Inverts rawValue by trying the slots listed here. A new slot must be added to the list, or a
// binding window that uses it would be dropped on reading.
std::optional<WindowSlot> slotFrom(std::string_view raw) {
    for (const WindowSlot slot : {WindowSlot::five, WindowSlot::week, WindowSlot::scoped}) {
        if (raw == rawValue(slot)) {
            return slot;
        }
    }
    return std::nullopt;
}

std::optional<BindingReport> bindingFrom(const json* value) {
    if (value == nullptr || !value->is_object()) {
        return std::nullopt;
    }
    const auto slot = slotFrom(text(*value, "window"));
    const auto percent = support::jsonNumber(support::jsonMember(*value, "percent"));
    // Slot and percent are both required, as a BindingReport has no way to leave either out.
    // Dropping the binding also makes the provider's level unknown. A missing name or reset time
    // is tolerated.
    if (!slot || !percent) {
        return std::nullopt;
    }
    return BindingReport{.window = *slot,
                         .name = text(*value, "name"),
                         .percent = *percent,
                         .resetsAt = wholeSeconds(*value, "resetsAt")};
}

ProviderReport providerFrom(const json* value) {
    ProviderReport provider;
    // No object gives a default report, which counts as shown; an object without `shown` reads as
    // hidden.
    if (value == nullptr || !value->is_object()) {
        return provider;
    }
    provider.shown = boolean(*value, "shown");
    provider.connection = text(*value, "connection");
    provider.status = text(*value, "status");
    provider.plan = optionalText(*value, "plan");
    provider.five = windowFrom(support::jsonMember(*value, "five"));
    provider.week = windowFrom(support::jsonMember(*value, "week"));
    provider.scoped = scopedFrom(support::jsonMember(*value, "scoped"));
    provider.binding = bindingFrom(support::jsonMember(*value, "binding"));
    provider.observedAt = wholeSeconds(*value, "observed_at");
    provider.source = optionalText(*value, "source");
    provider.stale = boolean(*value, "stale");
    return provider;
}

}  // namespace

StatusReport buildReport(const ReportInput& input) {
    StatusReport report;
    report.source = input.source;
    // Both providers are judged at the same input.now, so their staleness and passed resets can be
    // compared.
    report.claude = providerReport(model::Provider::claude, input.claude, input.claudeConn,
                                   input.showClaude, input.connecting, input.now, input.claudePace);
    report.openai = providerReport(model::Provider::openai, input.openai, input.openaiConn,
                                   input.showOpenAI, input.connecting, input.now, input.openaiPace);
    if (input.device) {
        const model::DeviceInfo& d = *input.device;
        DeviceReport device{.connected = d.connected, .answering = d.answering};
        device.firmware = d.firmware;
        // The battery as the popover's badge shows it; a figure that is not a number is none.
        if (const auto battery = batteryView(d); battery && std::isfinite(d.stat->pct)) {
            // The fill is rounded to the nearest whole percent, so 79.5 becomes 80. Charging is
            // set only along with a battery figure.
            device.battery = static_cast<int>(std::lround(battery->fill));
            device.charging = battery->charging;
        }
        report.device = device;
    }
    return report;
}

Level providerLevel(const ProviderReport& provider) {
    // The `shown` test matters for a report read from a line, which can carry a binding for a
    // hidden provider; buildReport does not make one.
    return provider.shown && provider.binding ? levelOf(provider.binding->percent) : Level::unknown;
}

Level reportLevel(const StatusReport& report) {
    // Level's order is unknown < calm < amber < red < limit, and a hidden provider is unknown.
    return std::max(providerLevel(report.claude), providerLevel(report.openai));
}

std::string reportJSON(const StatusReport& report) {
    // The library sorts object keys, so the line runs claude, device, level, openai, schema,
    // source, whatever the order written here.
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
    // An absent schema, or one that is not a number, compares unequal to 2.0 just as a wrong
    // version does, so all three are refused before any figure is read.
    if (!document || support::jsonNumber(support::jsonMember(*document, "schema")) !=
                         static_cast<double>(kStatusSchema)) {
        return std::nullopt;
    }
    StatusReport report;
    const std::string source = text(*document, "source");
    // ReportSource has no value for "not known", so a missing or unfamiliar source refuses the
    // whole line instead of being guessed.
    if (source != "app" && source != "direct") {
        return std::nullopt;
    }
    report.source = source == "app" ? ReportSource::app : ReportSource::direct;
    // From here on nothing refuses the line: damaged or missing parts come out as absent or
    // default values.
    report.claude = providerFrom(support::jsonMember(*document, "claude"));
    report.openai = providerFrom(support::jsonMember(*document, "openai"));
    if (const json* device = support::jsonMember(*document, "device");
        device != nullptr && device->is_object()) {
        DeviceReport d{.connected = boolean(*device, "connected"),
                       .answering = boolean(*device, "answering")};
        d.firmware = support::jsonText(support::jsonMember(*device, "firmware"));
        if (auto battery = support::jsonNumber(support::jsonMember(*device, "battery"))) {
            // Clamping comes before rounding so that a huge number cannot overflow the int: 250
            // becomes 100 and -3 becomes 0.
            d.battery = static_cast<int>(std::lround(std::clamp(*battery, 0.0, 100.0)));
        }
        d.charging = boolean(*device, "charging");
        report.device = d;
    }
    return report;
}

}  // namespace nuvro::app
