#pragma once

#include "model/usage.h"
#include "support/clock.h"

#include <map>
#include <string>
#include <vector>

namespace nuvro::link {

/// What the answer watchdog decides in one pass.
enum class WatchdogVerdict {
    fine,
    greetAgain,        // not answered yet: send another plain greeting
    noAnswer,          // "NUVRO did not answer after connecting"
    stoppedAnswering,  // "NUVRO stopped answering"
};

/// The watchdog's inputs (steady times, seconds).
struct WatchdogInput {
    bool answered = false;
    double connectedAt = 0;
    double lastGreeting = 0;
    int greetingsSent = 1;
    double lastHeard = 0;
};

/// Before an answer: greet again when more than 3 s have passed since the last greeting and at
/// most 3 greetings went out; give up 14 s after connecting. After an answer: give up after
/// 45 s without any line. A repeat greeting and giving up may fall in the same pass; the
/// greeting comes first, so `greetAgain` is reported and the caller asks again.
WatchdogVerdict watchdog(const WatchdogInput& in, double now);

/// The usage push's de-duplication memory for one session.
struct PushMemory {
    std::map<std::string, std::string> lastSent;  // "claude", "openai", "plan", "scopes", "sess"
    std::map<std::string, double> lastSentAt;     // provider name to the time of its usage line
    long long lastVersion = -1;
    double lastPush = support::kNeverHappened;  // steady time

    /// A "hi": every line goes out again in the same pass.
    void forget() {
        lastSent.clear();
        lastSentAt.clear();
        lastPush = support::kNeverHappened;
    }
};

/// One line the push writes, and whether it is worth a log line ("sent " + line).
struct PushLine {
    std::string line;
    bool log = false;
};

/// The usage push for one pass: nothing unless more than 15 s passed since the last push or the
/// snapshot is new. Usage lines repeat an unchanged figure only after more than 120 s; "plan",
/// "scopes" and "sess" go out only when they change. Updates `memory` as if every returned line
/// were written (a failed write ends the session, and the memory with it). `now` is steady time.
std::vector<PushLine> usagePush(const model::UsageSnapshot& snap, PushMemory& memory, double now);

/// The device's own text lines reach the log at most 25 a minute, or 400 during the minute
/// after the app sent a text command. Times are steady.
struct DeviceTextLimiter {
    double windowStart = support::kNeverHappened;
    int count = 0;
    double verboseUntil = support::kNeverHappened;

    /// Counts one line at `now`; true when it may be logged.
    bool admit(double now);
};

}  // namespace nuvro::link
