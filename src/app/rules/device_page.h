#pragma once

#include "app/rules/choices.h"
#include "model/device.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvro::app {

// The "Your NUVRO" page's texts and judgements, as pure functions of the device the app knows.
// Pure and thread-safe.

/// The firmware this app expects; older firmware gets the update card.
inline constexpr std::string_view kExpectedFirmware = "0.5.4";

/// "NUVRO, plugged in.", "Saying hello to NUVRO…" or "NUVRO is not plugged in." for the edition.
std::string deviceSentence(const model::DeviceInfo& device, Edition edition);

/// The device answers and its firmware is unknown or below `kExpectedFirmware`, runs of digits
/// compared as numbers ("0.5.10" is not below "0.5.4").
bool needsFirmware(const model::DeviceInfo& device);

/// The device answers and has sent a status, so its settings can be changed.
bool settingsAvailable(const model::DeviceInfo& device);

/// One figure card: `noteColor` names a palette colour ("ink42", "greenSoft", "red",
/// "orangeSoft").
struct DeviceFact {
    std::string label;
    std::string value;
    std::string note;
    std::string noteColor;
    bool operator==(const DeviceFact&) const = default;
};

/// The three cards: battery (or power), battery health (or screen), firmware. A charge or cycle
/// count that is not finite or does not fit 64 bits reads "--".
std::array<DeviceFact, 3> deviceFacts(const model::DeviceInfo& device);

/// "Dim and sleep at night" without a status, else "Dim and sleep from 22:00 to 07:00".
std::string nightText(const model::DeviceInfo& device);

/// An hour of the day as "07:00" (two digits at least).
std::string hourText(std::int64_t hour);

/// Each whitespace-separated word capitalised: first letter upper case, the rest lower case.
std::string capitalizedWords(std::string_view text);

/// The edition picker's short labels: "NUVRO", "Plumo", "Vintle".
std::string_view editionLabel(Edition edition);

/// "Calm", "Cheeky", "Dramatic" for 0, 1, 2; empty otherwise.
std::string_view personalityLabel(int index);

/// The brightness the slider shows before the device reports one.
inline constexpr int kDefaultBrightness = 146;
/// The slider's range, and how long a change without the pointer rests before it is sent
/// (seconds).
inline constexpr int kMinBrightness = 10;
inline constexpr int kMaxBrightness = 255;
inline constexpr double kBrightnessSettle = 0.4;

/// The firmware card's sentence under its heading, worded for this platform.
std::string_view firmwareCardDetail();

/// The edition row's detail, worded for this platform.
std::string_view editionDetail();

}  // namespace nuvro::app
