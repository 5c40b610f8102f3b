#pragma once

#include "app/choices.h"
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

/// "calm", "amber", "red" or "limit": the raw name views colour by.
std::string_view levelName(Level level);

/// "Both", "Eyes", "Number".
std::string_view label(MenuShows value);

}  // namespace nuvro::app
