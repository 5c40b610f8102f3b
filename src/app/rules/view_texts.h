#pragma once

#include "app/rules/choices.h"
#include "model/device.h"

#include <optional>
#include <string>
#include <string_view>

namespace nuvro::app {

// Texts and judgements the popover, the settings pages and the tray icon share. Pure functions
// of their input, so the views only bind to them.

/// The device shows its sleeping face: its status says screen "standby" or mood "sleeping".
bool deviceAsleep(const model::DeviceInfo& device);

/// The sentence under the device in the popover: "Plug NUVRO in", "Saying hello to NUVRO…",
/// "NUVRO is asleep", "Limit reached", "Almost at the limit", "Getting busy" or
/// "NUVRO is counting".
std::string statusLine(const model::DeviceInfo& device, const std::optional<MenuFigure>& figure);

/// The device card's second line: "Not plugged in · USB-C data cable" while unplugged, else
/// "Firmware 1.2 · synced 3 s ago" (the firmware part only when known; "connecting" before the
/// first reply).
std::string deviceDetail(const model::DeviceInfo& device, double now);

/// "unknown", "calm", "amber", "red" or "limit": the raw name views colour by.
std::string_view levelName(Level level);

/// The popover's battery badge. `tone` is "charging" (charging or full), "low" (under 20 %) or
/// "normal"; `fill` is the charge clamped to 0..100 (0 when it is not a number).
struct BatteryView {
    double fill = 0;
    std::string text;
    std::string_view tone;
    bool charging = false;
    bool full = false;
};
/// The badge, only while the device is plugged in and its status says it has a battery.
std::optional<BatteryView> batteryView(const model::DeviceInfo& device);

/// "Both", "Eyes", "Number".
std::string_view label(MenuShows value);

}  // namespace nuvro::app
