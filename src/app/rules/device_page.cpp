/*
 * Turns what the app knows of the device into the sentences, cards and labels of its page, without
 * keeping state or changing its input. The status in `device.stat` decides the cards: when it
 * reports a battery, `deviceFacts` shows charge and health, otherwise power and screen, with
 * firmware last in both cases. The firmware card asks `needsFirmware`, so it agrees with other
 * callers of that judgement. Wording that names the computer is chosen at build time.
 */
#include "app/rules/device_page.h"

#include "app/rules/format.h"
#include "app/rules/versions.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

namespace nuvro::app {
namespace {

// The texts that name the computer.
#if defined(__APPLE__)
constexpr std::string_view kFirmwareCardDetail =
    "Shows NUVRO's battery and settings here, and lets you change them from your Mac. "
    "Takes about a minute over the cable.";
constexpr std::string_view kEditionDetail = "So the NUVRO on your Mac looks like yours";
#else
// Both branches must define the same two names, because the accessors at the end return them on
// either platform.
constexpr std::string_view kFirmwareCardDetail =
    "Shows NUVRO's battery and settings here, and lets you change them from this computer. "
    "Takes about a minute over the cable.";
constexpr std::string_view kEditionDetail = "So the NUVRO on this computer looks like yours";
#endif

// Whole number, halves away from zero; none when it is not finite or does not fit 64 bits.
std::optional<long long> rounded(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Rounding comes before the range test because casting a double outside the 64-bit range is
    // undefined. -2^63 itself fits, hence `<` below and `>=` above.
    const double r = std::round(value);
    // 2^63 is the first double past the 64-bit range.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<long long>(r);
}

std::string firmwareValue(const model::DeviceInfo& device) {
    return device.firmware ? *device.firmware : "--";
}

DeviceFact firmwareFact(const model::DeviceInfo& device) {
    if (needsFirmware(device)) {
        return {"Firmware", firmwareValue(device), std::string(kExpectedFirmware) + " is ready",
                "orangeSoft"};
    }
    return {"Firmware", firmwareValue(device), device.firmware ? "Up to date" : "Not connected",
            "ink42"};
}

DeviceFact batteryFact(const model::DeviceStat& s) {
    const std::string value = percentText(s.pct);
    // `durationText` takes seconds: 1.5 hours become 5400 and read "1h 30m".
    const double seconds = s.hours * 3600;
    // Tested before `charging`, so a device that reports both reads "Full" without a time.
    if (s.full) {
        return {"Battery", value, "Full", "greenSoft"};
    }
    if (s.charging) {
        std::string note = "Charging";
        // 0.05 hours is three minutes; at or below that the note gives no time, here and on
        // battery.
        if (s.hours > 0.05) {
            note += " · full in " + durationText(seconds);
        }
        return {"Battery", value, note, "greenSoft"};
    }
    const std::string note =
        s.hours > 0.05 ? "About " + durationText(seconds) + " left" : "On battery";
    // The unrounded charge: 19.6 % reads "20%" and is still low.
    return {"Battery", value, note, s.pct < 20 ? "red" : "ink42"};
}

DeviceFact healthFact(const model::DeviceStat& s) {
    // The bounds are inclusive: 85 is "Good", 84 and 70 are "Fair", 69 is "Replace soon".
    const char* value = s.health >= 85 ? "Good" : s.health >= 70 ? "Fair" : "Replace soon";
    const auto cycles = rounded(s.cycles);
    const std::string note = std::to_string(s.health) + "% of new · " +
                             (cycles ? std::to_string(*cycles) : std::string("--")) + " cycles";
    return {"Battery health", value, note, "ink42"};
}

}  // namespace

std::string deviceSentence(const model::DeviceInfo& device, Edition edition) {
    const std::string name(displayName(edition));
    // `answering` outranks `connected`; the greeting is for a device that is connected but does
    // not answer yet.
    if (device.answering) {
        return name + ", plugged in.";
    }
    if (device.connected) {
        return "Saying hello to " + name + "…";
    }
    return name + " is not plugged in.";
}

bool needsFirmware(const model::DeviceInfo& device) {
    // Unknown firmware counts as old, and testing for it first keeps the dereference from touching
    // an empty optional.
    return device.answering &&
           (!device.firmware || compareVersions(*device.firmware, kExpectedFirmware) < 0);
}

bool settingsAvailable(const model::DeviceInfo& device) {
    return device.answering && device.stat.has_value();
}

std::array<DeviceFact, 3> deviceFacts(const model::DeviceInfo& device) {
    if (device.stat && device.stat->hasBattery) {
        return {batteryFact(*device.stat), healthFact(*device.stat), firmwareFact(device)};
    }
    DeviceFact power{"Power", "--", "Plug NUVRO in", "ink42"};
    if (device.answering) {
        // This value comes from the device itself, so the card can name the supply before a status
        // has arrived; the note then suggests an update.
        power.value = device.hasBattery ? "Battery" : "USB";
        power.note = device.stat ? "USB edition, no battery" : "Update NUVRO to see more";
    }
    DeviceFact screen{"Screen", "--", "NUVRO's mood right now", "ink42"};
    if (device.stat && !device.stat->mood.empty()) {
        screen.value = capitalizedWords(device.stat->mood);
    }
    return {power, screen, firmwareFact(device)};
}

std::string nightText(const model::DeviceInfo& device) {
    if (!device.stat) {
        return "Dim and sleep at night";
    }
    return "Dim and sleep from " + hourText(device.stat->nightStart) + " to " +
           hourText(device.stat->nightEnd);
}

std::string hourText(std::int64_t hour) {
    // The longest 64-bit number takes 20 characters, so with ":00" and the terminator 24 bytes are
    // enough. The hour is not wrapped: 24 reads "24:00".
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:00", static_cast<long long>(hour));
    return text;
}

std::string capitalizedWords(std::string_view text) {
    std::string out(text);
    bool wordStart = true;
    for (char& c : out) {
        // The character functions are undefined for negative values, which a plain `char` can hold
        // for non-ASCII bytes.
        const auto u = static_cast<unsigned char>(c);
        if (std::isspace(u)) {
            wordStart = true;
        } else {
            // Only whitespace starts a new word, so "so-so" becomes "So-so".
            c = static_cast<char>(wordStart ? std::toupper(u) : std::tolower(u));
            wordStart = false;
        }
    }
    return out;
}

std::string_view editionLabel(Edition edition) {
    switch (edition) {
        case Edition::plumo:
            return "Plumo";
        case Edition::vintle:
            return "Vintle";
        case Edition::nuvro:
            break;
    }
    return "NUVRO";
}

std::string_view personalityLabel(int index) {
    static constexpr std::array<std::string_view, 3> kNames = {"Calm", "Cheeky", "Dramatic"};
    // The bounds are checked before the cast, which would turn a negative index into a huge one.
    // The names are static, so the returned view stays valid.
    return index >= 0 && index < 3 ? kNames[static_cast<std::size_t>(index)] : "";
}

std::string_view firmwareCardDetail() {
    return kFirmwareCardDetail;
}

std::string_view editionDetail() {
    return kEditionDetail;
}

}  // namespace nuvro::app
