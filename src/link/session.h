#pragma once

#include "model/usage.h"
#include "support/clock.h"

#include <map>
#include <string>
#include <vector>

namespace nuvro::link {

// The session's schedule, in seconds of steady time. Every rule reads "more than N s since the
// last one", so a line is due only once its interval has fully passed.
inline constexpr double kPingEvery = 10;
inline constexpr double kTimeEvery = 60;  // the "time" line
inline constexpr double kStatusEvery = 20;
inline constexpr double kFastStatusEvery = 3;
inline constexpr double kIconCheckEvery = 5;
inline constexpr double kPushEvery = 15;       // the usage push, unless the snapshot is new
inline constexpr double kGreetAgainAfter = 3;  // before an answer
inline constexpr int kMostGreetings = 4;       // the first and three repeats
inline constexpr double kAnswerWithin = 14;    // after connecting
inline constexpr double kSilenceLimit = 45;    // after an answer, without any line
// A session's first lines wait this long after connecting for the device's answer to the
// greeting, which usually comes within it: a "hi" sends them all again.
inline constexpr double kFirstLinesWait = 0.15;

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

/// Before an answer: greet again when more than 3 s have passed since the last greeting and fewer
/// than 4 greetings went out; give up 14 s after connecting. After an answer: give up after
/// 45 s without any line. A repeat greeting and giving up may fall in the same pass; the
/// greeting comes first, so `greetAgain` is reported and the caller asks again.
WatchdogVerdict watchdog(const WatchdogInput& in, double now);

/// What the session's next deadline depends on: the watchdog's inputs and the steady times each
/// line of the schedule last went out (`kNeverHappened`: not yet this session).
struct ScheduleInput {
    WatchdogInput watchdog;
    double lastPing = support::kNeverHappened;
    double lastTime = support::kNeverHappened;
    double lastStatus = support::kNeverHappened;
    double lastIconCheck = support::kNeverHappened;
    double lastPush = support::kNeverHappened;
    bool fastStatus = false;
    bool iconStates = false;  // the device's "hi" told its icon states, so icon checks run
};

/// How long the session may wait for input before the earliest thing on its schedule falls due:
/// a read time-out in whole milliseconds that ends just past that deadline (waking exactly on it
/// would find "more than N s" not yet true), or 0 when something is due already. Status
/// requests and icon checks count only once the device answered; repeat greetings and the 14 s
/// limit only before. Lines not sent yet this session fall due `kFirstLinesWait` after
/// connecting. The ping is always on the schedule, so the wait never passes 10 s.
int nextWakeMs(const ScheduleInput& in, double now);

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
