#pragma once

#include "link/serial_port.h"
#include "model/device.h"
#include "model/usage.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace nuvro::link {

/// One edit of the published device record, as the session loop produces them. The listener
/// applies it to its `DeviceInfo` on the main thread.
struct DeviceEdit {
    enum class Kind {
        opened,  // connected = true, port = path
        hello,   // answering = true, firmware, hasBattery, lastReply = at
        status,  // stat = applyStatReply(stat or defaultStat, reply), lastReply = at
        pong,    // lastReply = at
        ended,   // connected = false, answering = false, port absent; the rest kept
    };
    Kind kind;
    std::string port;                     // opened
    std::optional<std::string> firmware;  // hello
    bool hasBattery = false;              // hello
    nlohmann::json reply;                 // status
    double at = 0;                        // hello, status, pong

    static DeviceEdit opened(std::string path) {
        DeviceEdit e{Kind::opened};
        e.port = std::move(path);
        return e;
    }
    static DeviceEdit hello(std::optional<std::string> firmware, bool battery, double at) {
        DeviceEdit e{Kind::ended};
        e.kind = Kind::hello;
        e.firmware = std::move(firmware);
        e.hasBattery = battery;
        e.at = at;
        return e;
    }
    static DeviceEdit status(nlohmann::json reply, double at) {
        DeviceEdit e{Kind::status};
        e.reply = std::move(reply);
        e.at = at;
        return e;
    }
    static DeviceEdit pong(double at) {
        DeviceEdit e{Kind::pong};
        e.at = at;
        return e;
    }
    static DeviceEdit ended() { return DeviceEdit{Kind::ended}; }

private:
    explicit DeviceEdit(Kind k) : kind(k) {}
};

/// Applies a `DeviceEdit` to a device record (the one rule for every listener).
model::DeviceInfo applyDeviceEdit(model::DeviceInfo info, const DeviceEdit& edit);

/// What the engine tells the app. Every call is posted to the main queue and runs there, in the
/// order the engine produced them.
class EngineListener {
public:
    virtual ~EngineListener() = default;
    virtual void updateDevice(const DeviceEdit& edit) = 0;
    /// No port, or the link is paused: connected, answering, hasBattery false; port, firmware
    /// and lastReply absent; stat kept.
    virtual void clearDevice() = 0;
    /// One usage publication (`reason` is Claude's reason text; empty when Claude is off).
    virtual void applyUsage(const model::UsageSnapshot& snapshot, const std::string& reason,
                            bool claudeLive, bool codexSignedIn, bool showClaude,
                            bool showOpenAI) = 0;
};

/// What Claude's source gave: figures, and the reason, "live" exactly when the last live request
/// gave figures, otherwise a short lower-case text saying why not.
struct ClaudeReading {
    std::optional<model::ProviderUsage> usage;
    std::string reason;
};

/// Where the figures come from. Called only on the usage queue, one call at a time.
class UsageSources {
public:
    virtual ~UsageSources() = default;
    /// Claude figures, making a live request at most once per `interval` seconds.
    virtual ClaudeReading claudeUsage(double interval) = 0;
    virtual std::optional<model::ProviderUsage> openAIUsage(double interval) = 0;
    /// The Codex session activity letters (possibly empty).
    virtual std::string codexActivity() = 0;
    /// Whether the Claude source holds a live reading now.
    virtual bool claudeLive() = 0;
    virtual bool codexSignedIn() = 0;
    /// What the user must do before OpenAI's live feed can answer; empty when nothing.
    virtual std::string openAIProblem() { return {}; }
    /// Makes the next Claude request renew the sign-in first.
    virtual void renewClaudeNow() = 0;
    /// The user is connecting Claude again: renewals held back after a refused sign-in may be
    /// tried again. May be called from any thread.
    virtual void allowClaudeRenewal() {}
};

/// The icon states from the device's "hi" and the fingerprints of the icon files last sent, which
/// the icon pass reads and updates.
struct IconMemory {
    /// This session's, from "hi": two bytes, claude then openai, '1' shown, '0' not, '?' unknown
    /// (as `model::HelloEvent::icons` gives them).
    std::optional<std::string> states;
    std::map<model::Provider, std::string> sent;  // kept across sessions
};

/// The icon pass, run on the session thread with the open port. A write failure is returned
/// and ends the session.
class IconPass {
public:
    virtual ~IconPass() = default;
    virtual std::optional<SerialError> run(DevicePort& port, IconMemory& memory) = 0;
};

}  // namespace nuvro::link
