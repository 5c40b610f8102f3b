/*
 * Decides when a device session must act and what it should say, without doing any input or output
 * itself. nextWakeMs turns the schedule into a read time-out, watchdog judges after the read
 * whether the device still answers, and usagePush picks the usage lines worth writing. All times
 * come from the caller on the steady clock, and what must outlast a call sits in PushMemory and
 * DeviceTextLimiter.
 */
#include "link/session.h"

#include "model/wire.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nuvro::link {

WatchdogVerdict watchdog(const WatchdogInput& in, double now) {
    if (in.answered) {
        return now - in.lastHeard > kSilenceLimit ? WatchdogVerdict::stoppedAnswering
                                                  : WatchdogVerdict::fine;
    }
    // The caller must move lastGreeting and greetingsSent on before it asks again, or it gets the
    // same verdict for ever.
    if (now - in.lastGreeting > kGreetAgainAfter && in.greetingsSent < kMostGreetings) {
        return WatchdogVerdict::greetAgain;
    }
    return now - in.connectedAt > kAnswerWithin ? WatchdogVerdict::noAnswer : WatchdogVerdict::fine;
}

int nextWakeMs(const ScheduleInput& in, double now) {
    const WatchdogInput& w = in.watchdog;
    bool due = false;
    double left = std::numeric_limits<double>::infinity();  // the ping's rule always counts
    // The pass's own test, so whatever this calls not due yet the pass leaves alone too, and
    // the reverse: a wait of 0 always finds work.
    auto rule = [&](double last, double every) {
        const double since = now - last;
        if (since > every) {
            due = true;
        } else {
            left = std::min(left, every - since);
        }
    };
    auto line = [&](double last, double every) {
        // A line not sent yet is timed from connecting: 0.05 s after it, 0.1 s is left; past 0.15
        // s it is due.
        if (last == support::kNeverHappened) {
            rule(w.connectedAt, kFirstLinesWait);
        } else {
            rule(last, every);
        }
    };
    line(in.lastPing, kPingEvery);
    line(in.lastTime, kTimeEvery);
    line(in.lastPush, kPushEvery);
    if (w.answered) {
        rule(w.lastHeard, kSilenceLimit);
        line(in.lastStatus, in.fastStatus ? kFastStatusEvery : kStatusEvery);
        if (in.iconStates) {
            line(in.lastIconCheck, kIconCheckEvery);
        }
    } else {
        if (w.greetingsSent < kMostGreetings) {
            rule(w.lastGreeting, kGreetAgainAfter);
        }
        rule(w.connectedAt, kAnswerWithin);
    }
    if (due) {
        return 0;
    }
    // Whole microseconds first, so 0.15 s reads as 150 ms rather than 149.99...; then one past
    // it, since on the deadline itself "more than" is not true yet.
    const double leftMs = std::round(left * 1e6) / 1e3;
    // 0.15 s left gives a wait of 151 ms. Exactly 0 s left gives 1, so 0 is kept for work already
    // due.
    return static_cast<int>(std::floor(leftMs)) + 1;
}

std::vector<PushLine> usagePush(const model::UsageSnapshot& snap, PushMemory& memory, double now) {
    std::vector<PushLine> out;
    if (!(now - memory.lastPush > kPushEvery) && snap.version == memory.lastVersion) {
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
        // An unchanged line sent at 0 s is still skipped at 120 s and goes out with the first push
        // after that, marked as not worth a log line.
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
    // Recorded even when no line came out, so the next 15 s count from this look at the snapshot.
    memory.lastPush = now;
    return out;
}

bool DeviceTextLimiter::admit(double now) {
    // The window is fixed from its first line, and refused lines count too. If verboseUntil passes
    // when 100 lines are counted, the rest are refused until the window is more than 60 s old.
    if (now - windowStart > 60) {
        windowStart = now;
        count = 1;
    } else {
        ++count;
    }
    return verboseUntil > now ? count <= 400 : count <= 25;
}

}  // namespace nuvro::link
