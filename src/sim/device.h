#pragma once

#include "model/device.h"
#include "model/usage.h"
#include "sim/icons.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::sim {

/// How the simulated device presents itself.
struct DeviceConfig {
    std::string firmware = "sim-1.0";  ///< "fw" of "hi".
    bool battery = false;              ///< "bat" of "hi"; also gives the status battery figures.
    std::string icons = "00";          ///< Initial icon states, claude then openai ("1" shown).
};

/// What the device did with one received line.
struct Reaction {
    std::vector<std::string> replies;  ///< Lines to send, in order, without line feeds.
    std::vector<std::string> notes;    ///< Things worth showing in the transcript.
    bool greeting = false;             ///< The line was a greeting; `replies` holds the "hi".
    std::optional<model::Provider> iconCompleted;  ///< This line finished a provider's icon.
    std::optional<model::Provider> iconCleared;    ///< This line removed a provider's icon.
};

/// The device's side of the line protocol, without any port: one received line in, the replies
/// and state changes out. The simulator's loop adds timing and faults around it.
///
/// Thread safety: one thread at a time.
class Device {
public:
    explicit Device(const DeviceConfig& config = {});

    /// Acts on one received line (decoded and trimmed, as LineFramer gives it). Unknown or
    /// malformed lines change nothing and get no reply.
    Reaction handleLine(std::string_view line);

    /// The greeting reply: "bat", "fw", "icons" (current states) and "t":"hi".
    std::string hiLine() const;
    /// The status reply "st" with all seventeen status fields.
    std::string statLine() const;
    /// The second status reply "st2": "fdown" and "board".
    std::string stat2Line() const;

    /// What the device's battery reports next (a device without a battery ignores it).
    void setBattery(double pct, bool charging, double hours);
    /// The device naps (screen "standby", mood "sleeping") or wakes to its home screen.
    void setAsleep(bool asleep);

    /// The device's own status and settings.
    const model::DeviceStat& stat() const { return stat_; }
    /// Two characters, claude then openai: "1" when a custom icon is shown.
    std::string iconStates() const;
    const IconSlot& icon(model::Provider provider) const;

    /// The last line recorded for `kind`: "time", "plan", "scopes", "sess", "bye", "usage claude"
    /// or "usage openai"; absent when none arrived.
    std::optional<std::string> lastRecorded(const std::string& kind) const;

private:
    void handleJSON(const std::string& type, const nlohmann::json& line, std::string_view text,
                    Reaction& reaction);
    void handleCommand(std::string_view line, Reaction& reaction);
    void handleConfig(const nlohmann::json& line, Reaction& reaction);
    void handleIcon(const nlohmann::json& line, Reaction& reaction);

    DeviceConfig config_;
    model::DeviceStat stat_;
    std::array<IconSlot, 2> icons_;
    std::map<std::string, std::string> recorded_;
};

}  // namespace nuvro::sim
