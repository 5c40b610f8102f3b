#include "link/session.h"

#include "model/wire.h"

namespace nuvro::link {

WatchdogVerdict watchdog(const WatchdogInput& in, double now) {
    if (in.answered) {
        return now - in.lastHeard > 45 ? WatchdogVerdict::stoppedAnswering : WatchdogVerdict::fine;
    }
    if (now - in.lastGreeting > 3 && in.greetingsSent <= 3) {
        return WatchdogVerdict::greetAgain;
    }
    return now - in.connectedAt > 14 ? WatchdogVerdict::noAnswer : WatchdogVerdict::fine;
}

std::vector<PushLine> usagePush(const model::UsageSnapshot& snap, PushMemory& memory, double now) {
    std::vector<PushLine> out;
    if (!(now - memory.lastPush > 15) && snap.version == memory.lastVersion) {
        return out;
    }
    for (model::Provider provider : model::kProviders) {
        const auto& usage = snap.usage(provider);
        if (!usage) {
            continue;
        }
        const std::string key(model::rawValue(provider));
        std::string line = model::usageLine(*usage, key);
        const auto held = memory.lastSent.find(key);
        const bool same = held != memory.lastSent.end() && held->second == line;
        const auto at = memory.lastSentAt.find(key);
        if (same && at != memory.lastSentAt.end() && now - at->second <= 120) {
            continue;
        }
        memory.lastSent[key] = line;
        memory.lastSentAt[key] = now;
        out.push_back({std::move(line), !same});
    }
    // "plan", "scopes" and "sess" are not logged and go out only when they change.
    auto sendIfChanged = [&](const char* key, std::string line) {
        const auto held = memory.lastSent.find(key);
        if (held != memory.lastSent.end() && held->second == line) {
            return;
        }
        memory.lastSent[key] = line;
        out.push_back({std::move(line), false});
    };
    if (snap.claude) {
        if (snap.claude->plan) {
            sendIfChanged("plan", model::planLine(*snap.claude->plan));
        }
        if (!snap.claude->scoped.empty()) {
            sendIfChanged("scopes", model::scopesLine(model::scopesList(snap.claude->scoped)));
        }
    }
    sendIfChanged("sess", model::sessLine(snap.sessions));
    memory.lastVersion = snap.version;
    memory.lastPush = now;
    return out;
}

bool DeviceTextLimiter::admit(double now) {
    if (now - windowStart > 60) {
        windowStart = now;
        count = 1;
    } else {
        ++count;
    }
    return verboseUntil > now ? count <= 400 : count <= 25;
}

}  // namespace nuvro::link
