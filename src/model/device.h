#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nuvro::model {

/// The device's own status and settings as it last reported them ("st" and "st2" replies).
/// Fields are in reply order; the initialisers are the values assumed before any reply.
struct DeviceStat {
    bool hasBattery = false;    ///< "bat": the device has a battery.
    double pct = 0;             ///< "pct": battery charge, percent.
    bool charging = false;      ///< "chg": the battery is charging.
    bool usb = true;            ///< "usb": powered over USB.
    bool full = false;          ///< "full": the battery is full.
    double hours = 0;           ///< "hrs": estimated battery time left (or to full), hours.
    std::int64_t health = 100;  ///< "health": battery health, percent of new capacity.
    double cycles = 0;          ///< "cyc": battery charge cycles.
    std::int64_t bright = 220;  ///< "bright": screen brightness, on the "bright " command's scale.
    bool night = true;          ///< "night": dim and sleep at night.
    std::int64_t nightStart = 23;  ///< "ns": night window start, hour of the day.
    std::int64_t nightEnd = 7;     ///< "ne": night window end, hour of the day.
    bool sound = true;             ///< "sound": sounds are on.
    std::int64_t personality = 1;  ///< "pers": 0 calm, 1 cheeky, 2 dramatic.
    std::int64_t standby = 5;      ///< "standby": the device's standby setting, kept as reported.
    std::string screen;            ///< "screen": what the screen shows; "standby" means asleep.
    std::string mood;              ///< "mood": current mood; "sleeping" means asleep.
    std::optional<bool> faceDown;  ///< "fdown" (st2): sleep face down; absent until reported.
    std::optional<std::string> board;  ///< "board" (st2): board name; absent until reported.

    bool operator==(const DeviceStat&) const = default;
};

/// The state of the link to the device as the app knows it.
struct DeviceInfo {
    bool connected = false;               ///< A serial port to the device is open.
    bool answering = false;               ///< The device sent "hi" in the current session.
    std::optional<std::string> port;      ///< Path of the open port.
    std::optional<std::string> firmware;  ///< "fw" of the last "hi".
    bool hasBattery = false;              ///< "bat" of the last "hi" (separate from the status).
    std::optional<DeviceStat> stat;       ///< Last known status; absent until "st" or "st2".
    std::optional<double> lastReply;      ///< Last "hi", "st", "st2" or "pong", seconds since 1970.

    bool operator==(const DeviceInfo&) const = default;
};

/// The status assumed before the device has reported one (every field at its initialiser).
DeviceStat defaultStat();

/// `s` with one status reply folded in. A reply whose "t" is "st" updates the first seventeen
/// fields; any other reply (in practice "st2") updates only `faceDown` and `board`. A key that is
/// missing or of the wrong kind leaves its field unchanged: booleans never count as numbers, an
/// integer field takes the number truncated toward zero and ignores one outside 64 bits, a flag is
/// false for 0 and true for any other number. A reply that is not an object changes nothing.
DeviceStat applyStatReply(DeviceStat s, const nlohmann::json& reply);

}  // namespace nuvro::model
