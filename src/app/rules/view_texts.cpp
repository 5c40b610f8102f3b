/*
 * Turns device state, usage levels and menu choices into the short texts and raw names that views
 * show. The functions keep no state, and those that mention elapsed time are given the current
 * time. Where several conditions hold at once, the order of the tests decides which one the user
 * sees.
 */
#include "app/rules/view_texts.h"

#include "app/rules/format.h"

#include <algorithm>
#include <cmath>

namespace nuvro::app {

bool deviceAsleep(const model::DeviceInfo& device) {
    return device.stat && (device.stat->screen == "standby" || device.stat->mood == "sleeping");
}

// The first match wins: a sleeping device reads as asleep even when its figure is at the limit,
// and usage levels count only once the device is connected, answering and awake.
std::string statusLine(const model::DeviceInfo& device, const std::optional<MenuFigure>& figure) {
    if (!device.connected) {
        return "Plug NUVRO in";
    }
    if (!device.answering) {
        return "Saying hello to NUVRO\u2026";
    }
    if (deviceAsleep(device)) {
        return "NUVRO is asleep";
    }
    if (figure) {
        switch (levelOf(figure->pct)) {
            case Level::limit:
                return "Limit reached";
            case Level::red:
                return "Almost at the limit";
            case Level::amber:
                return "Getting busy";
            case Level::calm:
            case Level::unknown:
                break;
        }
    }
    return "NUVRO is counting";
}

std::string deviceDetail(const model::DeviceInfo& device, double now) {
    if (!device.connected) {
        return "Not plugged in \u00b7 USB-C data cable";
    }
    std::string text;
    if (device.firmware) {
        text = "Firmware " + *device.firmware + " \u00b7 ";
    }
    // The age of the last reply is worked out against now, so the text goes stale unless it is
    // asked for again.
    text += device.lastReply ? "synced " + agoText(device.lastReply, now) : "connecting";
    return text;
}

std::string_view levelName(Level level) {
    switch (level) {
        case Level::calm:
            return "calm";
        case Level::amber:
            return "amber";
        case Level::red:
            return "red";
        case Level::limit:
            return "limit";
        case Level::unknown:
            return "unknown";
    }
    // Reached only by a value outside the enumeration, since each named level returns above.
    return "calm";
}

std::optional<BatteryView> batteryView(const model::DeviceInfo& device) {
    if (!device.connected || !device.stat || !device.stat->hasBattery) {
        return std::nullopt;
    }
    const auto& s = *device.stat;
    BatteryView view;
    // A charge of 112 fills to 100 and -5 to 0. The finite test comes first because clamp would
    // let NaN through.
    view.fill = std::isfinite(s.pct) ? std::clamp(s.pct, 0.0, 100.0) : 0;
    view.text = percentText(s.pct);
    view.charging = s.charging;
    view.full = s.full;
    // Charging or full outranks low: 10 % on the charger is "charging", 10 % off it is "low", and
    // exactly 20 % is "normal".
    view.tone = s.charging || s.full ? "charging" : s.pct < 20 ? "low" : "normal";
    return view;
}

std::string_view label(MenuShows value) {
    switch (value) {
        case MenuShows::both:
            return "Both";
        case MenuShows::eyes:
            return "Eyes";
        case MenuShows::number:
            return "Number";
    }
    return "Both";
}

}  // namespace nuvro::app
