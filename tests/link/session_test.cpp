// The session's pure decisions: the answer watchdog, the next deadline, the usage push and the
// text-log limit.
#include "link/session.h"

#include "model/wire.h"

#include <gtest/gtest.h>

#include <optional>

namespace nuvro::link {
namespace {

// Each input lists, in order, answered, connectedAt, lastGreeting, greetingsSent and lastHeard.
// Limits are strict: a repeat greeting needs more than 3 s since the last one, giving up needs
// more than 14 s since connecting, and silence after an answer needs more than 45 s since the last
// thing heard. With four greetings sent, 112.5 is 3.2 s past the last greeting yet still fine,
// because only the 14 s limit is left.
TEST(Watchdog, Decisions) {
    struct Case {
        const char* name;
        WatchdogInput in;
        double now;
        WatchdogVerdict expected;
    };
    // Connected at 100; greetings counted including the first.
    const Case cases[] = {
        {"fresh", {false, 100, 100, 1, 100}, 102, WatchdogVerdict::fine},
        {"exactly 3 s is not more", {false, 100, 100, 1, 100}, 103, WatchdogVerdict::fine},
        {"first repeat", {false, 100, 100, 1, 100}, 103.1, WatchdogVerdict::greetAgain},
        {"third repeat", {false, 100, 106.2, 3, 100}, 109.3, WatchdogVerdict::greetAgain},
        {"no fourth repeat", {false, 100, 109.3, 4, 100}, 112.5, WatchdogVerdict::fine},
        {"gives up after 14 s", {false, 100, 109.3, 4, 100}, 114.1, WatchdogVerdict::noAnswer},
        {"14 s exactly", {false, 100, 109.3, 4, 100}, 114, WatchdogVerdict::fine},
        {"answered and heard", {true, 100, 100, 4, 150}, 195, WatchdogVerdict::fine},
        {"answered, 45 s silent",
         {true, 100, 100, 4, 150},
         195.1,
         WatchdogVerdict::stoppedAnswering},
        {"answered never times out on the 14 s rule",
         {true, 100, 100, 1, 160},
         200,
         WatchdogVerdict::fine},
    };
    for (const Case& c : cases) {
        // The case name is streamed because the verdict alone would not show which row failed.
        EXPECT_EQ(watchdog(c.in, c.now), c.expected) << c.name;
    }
}

// A session at 1000 s in which everything went out just now; each case moves what it is about.
ScheduleInput quietSession(bool answered) {
    // Giving every timer the same recent time matters because a timer left at its initial value
    // can count as due at once, which would hide the deadline a case is about.
    ScheduleInput in;
    in.watchdog = {answered, 1000, 1000, 1, 1000};
    in.lastPing = in.lastTime = in.lastStatus = in.lastIconCheck = in.lastPush = 1000;
    return in;
}

// The expected wait is the time to the earliest deadline in milliseconds plus one, since the
// limits are strict and waking exactly on one would find nothing to do. A greeting at 1000 may be
// repeated after 1003, so from 1000 the wait is 3001. Something already due gives 0.
TEST(NextWake, TheReadEndsJustPastTheEarliestDeadline) {
    constexpr double never = support::kNeverHappened;
    struct Case {
        const char* name;
        ScheduleInput in;
        double now;
        int expectedMs;
        // For the watchdog's own deadlines: its verdict a millisecond past the wake (and fine
        // up to the wake's last millisecond).
        std::optional<WatchdogVerdict> watchdogAtWake;
    };
    // Takes a copy of the quiet session, applies one edit and returns it, so no case can leak a
    // change into the next.
    auto with = [](bool answered, auto edit) {
        ScheduleInput in = quietSession(answered);
        edit(in);
        return in;
    };
    const Case cases[] = {
        {"just greeted: the repeat greeting", quietSession(false), 1000, 3001,
         WatchdogVerdict::greetAgain},
        {"on the repeat's deadline itself it is not due yet", quietSession(false), 1003, 1,
         WatchdogVerdict::greetAgain},
        {"greetings used up: the 14 s limit",
         with(false,
              [](ScheduleInput& in) {
                  // The connection dates from 1000, so the limit falls at 1014 and the wait from
                  // 1010 is 4001 ms. The ping and push times move to 1009.5 to keep their own
                  // deadlines behind that limit.
                  in.watchdog.lastGreeting = 1009;
                  in.watchdog.greetingsSent = kMostGreetings;
                  in.lastPing = in.lastPush = 1009.5;
              }),
         1010, 4001, WatchdogVerdict::noAnswer},
        {"before an answer status and icons wait",
         with(false,
              [](ScheduleInput& in) {
                  in.fastStatus = in.iconStates = true;
                  // These would be due at once in an answered session. Here they are ignored, and
                  // the wake stays at the repeat greeting: 1003 minus 1001, plus 1 ms.
                  in.lastStatus = in.lastIconCheck = never;
              }),
         1001, 2001, WatchdogVerdict::greetAgain},
        {"answered and idle: the ping",
         with(true,
              [](ScheduleInput& in) {
                  in.watchdog.connectedAt = in.watchdog.lastGreeting = 900;
                  // Pings go 10 s apart, so this one is due at 1008, which is 8001 ms from 1000.
                  in.lastPing = 998;
              }),
         1000, 8001, std::nullopt},
        {"fast status",
         with(true,
              [](ScheduleInput& in) {
                  in.fastStatus = true;
                  // Fast status repeats every 3 s: 999 plus 3 is 1002, ahead of the ping at 1010.
                  in.lastStatus = 999;
              }),
         1000, 2001, std::nullopt},
        {"icon states known: the icon check",
         with(true,
              [](ScheduleInput& in) {
                  in.iconStates = true;
                  // The icon check comes 5 s after the last one, at 1002.5.
                  in.lastIconCheck = 997.5;
              }),
         1000, 2501, std::nullopt},
        {"icon states unknown: never checked is not overdue",
         with(true, [](ScheduleInput& in) { in.lastIconCheck = never; }), 1000, 10001,
         std::nullopt},
        {"answered, the silence limit comes first",
         with(true,
              [](ScheduleInput& in) {
                  // Silence runs out at 956 plus 45, which is 1001, earlier than the deadlines of
                  // the other timers set just before now.
                  in.watchdog.lastHeard = 956;
                  in.lastPing = in.lastTime = in.lastStatus = in.lastPush = 999.75;
              }),
         1000, 1001, WatchdogVerdict::stoppedAnswering},
        {"the usage push", with(true, [](ScheduleInput& in) { in.lastPush = 985.5; }), 1000, 501,
         std::nullopt},
        {"the time line", with(true, [](ScheduleInput& in) { in.lastTime = 940.25; }), 1000, 251,
         std::nullopt},
        {"a new session waits a moment for the answer", ScheduleInput{{false, 1000, 1000, 1, 1000}},
         1000, 151, std::nullopt},
        {"then everything is due", ScheduleInput{{false, 1000, 1000, 1, 1000}}, 1000.25, 0,
         std::nullopt},
        {"an overdue ping", with(true, [](ScheduleInput& in) { in.lastPing = 989.5; }), 1000, 0,
         std::nullopt},
        {"a status request after hi",
         with(true,
              [](ScheduleInput& in) {
                  in.watchdog.connectedAt = 900;
                  // A status never requested is due straight away once the device has answered,
                  // even without fast status.
                  in.lastStatus = never;
              }),
         1000, 0, std::nullopt},
        {"icon states just told",
         with(true,
              [](ScheduleInput& in) {
                  in.watchdog.connectedAt = 900;
                  in.iconStates = true;
                  // Never checked means due now only while icon states are known; the earlier case
                  // with them unknown waits for the ping instead.
                  in.lastIconCheck = never;
              }),
         1000, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int ms = nextWakeMs(c.in, c.now);
        EXPECT_EQ(ms, c.expectedMs);
        if (c.watchdogAtWake) {
            // One millisecond before the wake lands on the deadline itself, where the verdict must
            // still be fine; waking there would make the loop spin without acting.
            EXPECT_EQ(watchdog(c.in.watchdog, c.now + (ms - 1) / 1000.0), WatchdogVerdict::fine);
            EXPECT_EQ(watchdog(c.in.watchdog, c.now + ms / 1000.0), *c.watchdogAtWake);
        }
    }
}

// Builds a snapshot with figures for one provider only, so a push has a single usage line to
// decide about.
model::UsageSnapshot snapshot(long long version, double five) {
    model::UsageSnapshot s;
    model::ProviderUsage u;
    u.five.pct = five;
    s.claude = u;
    s.version = version;
    return s;
}

TEST(UsagePush, FirstPushSendsUsageAndSessAndLogsOnlyUsage) {
    PushMemory memory;
    const auto lines = usagePush(snapshot(0, 42), memory, 1000);
    ASSERT_EQ(lines.size(), 2u);
    // Figures that are not set are left out of the line instead of being sent as zero.
    EXPECT_EQ(lines[0].line, R"({"p":"claude","s5":42,"t":"usage"})");
    EXPECT_TRUE(lines[0].log);
    // The session line goes out even when the list is empty.
    EXPECT_EQ(lines[1].line, R"({"list":"","t":"sess"})");
    EXPECT_FALSE(lines[1].log);
}

TEST(UsagePush, WaitsFor15SecondsOrANewSnapshot) {
    PushMemory memory;
    // The result is dropped on purpose; the call only fills the memory that the next pushes are
    // compared with.
    usagePush(snapshot(1, 42), memory, 1000);
    EXPECT_TRUE(usagePush(snapshot(1, 43), memory, 1015).empty());  // same version, 15 s
    // A new version is considered after only 1 s. The session line has not changed, so just the
    // usage line is sent.
    const auto changed = usagePush(snapshot(2, 43), memory, 1001);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_TRUE(changed[0].log);
}

TEST(UsagePush, UnchangedLineRepeatsOnlyAfter120Seconds) {
    PushMemory memory;
    usagePush(snapshot(1, 42), memory, 1000);
    // The new version gets past the 15 s wait, but the text is the same and exactly 120 s is not
    // yet more than 120.
    EXPECT_TRUE(usagePush(snapshot(2, 42), memory, 1120).empty());
    const auto again = usagePush(snapshot(3, 42), memory, 1120.5);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_FALSE(again[0].log);  // a repeat is not news
}

TEST(UsagePush, ForgettingAfterHelloSendsEverythingAgain) {
    PushMemory memory;
    auto s = snapshot(1, 42);
    s.claude->plan = "PRO";
    s.claude->scoped.push_back({"Opus", 7.5, 1735700000});
    EXPECT_EQ(usagePush(s, memory, 1000).size(), 4u);  // usage, plan, scopes, sess
    // At 16 s the wait is over, yet all four lines match what was sent and none is 120 s old.
    EXPECT_TRUE(usagePush(s, memory, 1016).empty());
    memory.forget();
    // Only 1 s has passed and the version is the same, so the full set can come only from the
    // cleared memory.
    const auto again = usagePush(s, memory, 1017);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[1].line, model::planLine("PRO"));
    EXPECT_EQ(again[2].line, R"({"list":"Opus|7.5|1735700000","p":"claude","t":"scopes"})");
}

TEST(UsagePush, NoFiguresSendOnlyTheSessionLine) {
    PushMemory memory;
    model::UsageSnapshot s;
    s.sessions = "ab";
    const auto lines = usagePush(s, memory, 1000);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line, R"({"list":"ab","t":"sess"})");
    s.sessions = "a";
    s.version = 1;
    // The list shrank from two characters to one, and the new version lets the change out without
    // the 15 s wait.
    ASSERT_EQ(usagePush(s, memory, 1001).size(), 1u);
}

TEST(DeviceTextLimiter, TwentyFivePerMinuteOr400AfterACommand) {
    DeviceTextLimiter quiet;
    int admitted = 0;
    for (int i = 0; i < 100; ++i) {
        // The calls run from 1000 to 1049.5, all inside one window, so the 75 refusals come from
        // the count and not from time.
        admitted += quiet.admit(1000 + i * 0.5) ? 1 : 0;
    }
    EXPECT_EQ(admitted, 25);
    // A new window starts more than 60 s after the last one began.
    EXPECT_TRUE(quiet.admit(1060.5));

    DeviceTextLimiter verbose;
    // All 500 calls end by 1049.9, before this time, so the higher limit holds throughout.
    verbose.verboseUntil = 1060;
    admitted = 0;
    for (int i = 0; i < 500; ++i) {
        admitted += verbose.admit(1000 + i * 0.1) ? 1 : 0;
    }
    EXPECT_EQ(admitted, 400);
}

}  // namespace
}  // namespace nuvro::link
