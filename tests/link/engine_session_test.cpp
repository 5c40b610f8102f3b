// The session loop's schedule, on an auto-advancing fake clock against a scripted device.
#include "link/engine_harness.h"
#include "link/install_paths.h"
#include "model/wire.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace nuvro::link {
namespace {

using testing::EngineHarness;
using testing::FakeDevice;

constexpr const char* kPort = "/dev/ttyACM0";
constexpr const char* kPlainHello = R"({"t":"hello","app":"mac"})";
constexpr const char* kNoAnswer = "NUVRO did not answer after connecting";
constexpr const char* kRestart = "restarting NUVRO to clear the connection (same as unplugging it)";
constexpr const char* kLong =
    "NUVRO is not answering over USB. Unplug NUVRO and plug it back in - NUVRO Link carries on "
    "by itself.";

model::ProviderUsage usage(double five, std::optional<std::string> plan = std::nullopt) {
    model::ProviderUsage u;
    u.five.pct = five;
    u.five.reset = 1'750'010'000;
    u.week.pct = 10;
    u.plan = std::move(plan);
    u.source = "test";
    return u;
}

std::vector<double> relative(std::vector<double> times) {
    for (double& t : times) {
        t -= EngineHarness::kT0;
    }
    return times;
}

int count(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const auto& l) { return l.starts_with(prefix); }));
}

TEST(EngineSession, HelloAfterThreeRepeatsIsAnswerAndEverythingFollowsInTheSamePass) {
    EngineHarness h;
    FakeDevice::Script script;
    script.helloAfter = 10;
    h.device.setScript(kPort, script);
    h.make().start();
    h.runUntil(11);

    EXPECT_EQ(relative(h.device.timesOf(R"({"t":"hello","app":"mac-1.4"})")).size(), 1u);
    const auto repeats = relative(h.device.timesOf(kPlainHello));
    ASSERT_EQ(repeats.size(), 3u);
    EXPECT_GT(repeats[0], 3.0);
    EXPECT_LT(repeats[0], 3.5);
    EXPECT_GT(repeats[1], 6.0);
    EXPECT_LT(repeats[1], 7.0);
    EXPECT_GT(repeats[2], 9.0);
    EXPECT_LT(repeats[2], 10.0);

    // The "hi" at 10 s brings time, the usage push and a status request in that same pass.
    const auto stat = relative(h.device.timesOf(R"({"t":"stat"})"));
    ASSERT_FALSE(stat.empty());
    EXPECT_GE(stat[0], 10.0);
    EXPECT_LT(stat[0], 10.2);
    std::vector<double> times;
    for (const auto& e : h.device.events()) {
        if (e.what.starts_with(R"({"epoch":)")) {
            times.push_back(e.at - EngineHarness::kT0);
        }
    }
    ASSERT_EQ(times.size(), 2u);  // first pass, then again after "hi"
    EXPECT_DOUBLE_EQ(times[1], stat[0]);
    EXPECT_TRUE(h.logTimes(kNoAnswer).empty());
}

TEST(EngineSession, SilentDeviceOnOnePortFollowsTheRestartPattern) {
    EngineHarness h;
    FakeDevice::Script script;
    script.helloAfter.reset();
    h.device.setScript(kPort, script);
    h.make().start();
    h.runUntil(1500);

    const auto opens = relative(h.device.timesOf("open"));
    const auto resets = relative(h.device.timesOf("reset"));
    const auto failures = h.logTimes(kNoAnswer);
    ASSERT_GE(failures.size(), 8u);
    // The restart opens the port once more for the pulse; those opens are not sessions.
    std::vector<double> sessionOpens;
    for (double t : opens) {
        const bool forReset = std::any_of(resets.begin(), resets.end(),
                                          [&](double r) { return r >= t && r - t < 0.01; });
        if (!forReset) {
            sessionOpens.push_back(t);
        }
    }
    ASSERT_GE(sessionOpens.size(), 9u);
    // Each attempt gives up a little over 14 s after its greeting.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_GT(failures[i] - sessionOpens[i], 14.0);
        EXPECT_LT(failures[i] - sessionOpens[i], 14.5);
    }
    // Pauses between a failure and the next attempt: 2, restart + 6, 2, restart + 6, then 17.
    const double expected[] = {2, 6.4, 2, 6.4, 17, 17, 17};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_NEAR(sessionOpens[i + 1] - failures[i], expected[i], 0.3) << "after failure " << i;
    }
    EXPECT_EQ(resets.size(), 2u);
    EXPECT_EQ(h.logTimes(kRestart).size(), 2u);

    // The long message comes with the fifth failure, then at most once per 600 s.
    const auto longMessages = h.logTimes(kLong);
    ASSERT_EQ(longMessages.size(), 3u);
    EXPECT_DOUBLE_EQ(longMessages[0], failures[4]);
    EXPECT_GT(longMessages[1] - longMessages[0], 600);
    EXPECT_LT(longMessages[1] - longMessages[0], 640);
}

// A device that needed two restarts and then greeted back starts again with a clean slate: its
// next silence is no restart (the failure count was cleared) and the one after is (so was the
// restart count).
TEST(EngineSession, TheFirstHiOfASessionClearsTheFailureAndRestartCounts) {
    EngineHarness h;
    FakeDevice::Script silent;
    silent.helloAfter.reset();
    h.device.setScript(kPort, silent);
    h.make().start();
    // Failures at about 14, 30, 51, 67 and 87 s: restarts after the second and the fourth, then
    // the long wait with one failure counted.
    h.runUntil(100);
    ASSERT_EQ(h.logTimes(kNoAnswer).size(), 5u);
    ASSERT_EQ(h.logTimes(kRestart).size(), 2u);

    FakeDevice::Script recovers;
    recovers.silentFrom = EngineHarness::kT0 + 200;
    h.device.setScript(kPort, recovers);
    // Answers from about 104 s, silent from 200 s: given up on at about 245 s, then one silent
    // session until about 261 s.
    h.runUntil(275);

    const auto stopped = h.logTimes("NUVRO stopped answering");
    ASSERT_EQ(stopped.size(), 1u);
    const auto noAnswer = h.logTimes(kNoAnswer);
    ASSERT_EQ(noAnswer.size(), 6u);  // the first silent session after the recovery
    const auto restarts = h.logTimes(kRestart);
    ASSERT_EQ(restarts.size(), 3u);
    EXPECT_DOUBLE_EQ(restarts[2], noAnswer[5])
        << "restarted after the second silence, not the first";
}

TEST(EngineSession, AFailedFirstCandidateMovesToTheNextPort) {
    EngineHarness h;
    FakeDevice::Script silent;
    silent.helloAfter.reset();
    h.device.setScript("/dev/ttyACM0", silent);
    h.device.setScript("/dev/ttyACM1", FakeDevice::Script{});
    h.setPorts({"/dev/ttyACM0", "/dev/ttyACM1"});
    h.make().start();
    h.runUntil(60);

    std::vector<std::string> opened;
    for (const auto& e : h.device.events()) {
        if (e.what == "open") {
            opened.push_back(e.port);
        }
    }
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "/dev/ttyACM0");
    EXPECT_EQ(opened[1], "/dev/ttyACM1");
    EXPECT_EQ(h.logTimes(kNoAnswer).size(), 1u);
}

TEST(EngineSession, UnplugIsLoggedAndNeverCountsTowardARestart) {
    EngineHarness h;
    FakeDevice::Script script;
    script.unplugAt = EngineHarness::kT0 + 20;
    h.device.setScript(kPort, script);
    h.make().start();
    h.runUntil(120);

    const std::string dropped = "link dropped: io(" + std::to_string(ENXIO) + ")";
    EXPECT_GE(h.logTimes(dropped).size(), 10u);  // every 2 s once the port is gone
    EXPECT_TRUE(h.logTimes(kRestart).empty());
    EXPECT_TRUE(h.device.timesOf("reset").empty());
}

TEST(EngineSession, PausingMidSessionSaysGoodbyeAndThenIdles) {
    EngineHarness h;
    h.make().start();
    h.runUntil(5);
    h.engine->pause();
    h.runUntil(15);

    const auto byes = relative(h.device.timesOf(R"({"t":"bye"})"));
    ASSERT_EQ(byes.size(), 1u);
    EXPECT_GE(byes[0], 5.0);
    const auto opens = h.device.timesOf("open");
    EXPECT_EQ(opens.size(), 1u);
    h.main.drain();
    std::lock_guard lock(h.listener.mutex_);
    EXPECT_GE(h.listener.clears, 3);  // every 2 s while paused
    EXPECT_EQ(h.listener.edits.back().kind, DeviceEdit::Kind::ended);
}

TEST(EngineSession, GoodbyeQueuedWithoutSessionGoesOutAfterTheFirstPassLines) {
    EngineHarness h;
    FakeDevice::Script silent;
    silent.helloAfter.reset();
    h.device.setScript(kPort, silent);
    h.setPorts({});
    h.sources.claude = usage(42);
    h.make().start();
    h.engine->poll();
    h.runUntil(3);
    h.engine->noteSleep();
    h.setPorts({kPort});
    h.runUntil(8);

    const auto lines = h.device.lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], R"({"t":"hello","app":"mac-1.4"})");
    EXPECT_TRUE(lines[1].starts_with(R"({"epoch":)"));
    EXPECT_TRUE(lines[2].starts_with(R"({"p":"claude")"));
    EXPECT_EQ(lines[3], R"({"list":"","t":"sess"})");
    EXPECT_EQ(lines[4], R"({"t":"ping"})");
    EXPECT_EQ(lines[5], R"({"t":"bye"})");
}

/// An icon pass that records what it was given and marks the claude icon as sent.
class RecordingIconPass final : public IconPass {
public:
    std::optional<SerialError> run(DevicePort&, IconMemory& memory) override {
        std::lock_guard lock(mutex);
        seen.push_back({*memory.states, memory.sent.size()});
        memory.sent[model::Provider::claude] = "fingerprint";
        (*memory.states)[0] = '1';
        return std::nullopt;
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, size_t>> seen;  // states and sent-map size at each run
};

TEST(EngineSession, IconsDirectiveBeforeHelloOnlyForgetsTheSentIcons) {
    // The pass outlives the harness, whose engine thread may still call it until it stops.
    RecordingIconPass icons;
    EngineHarness h;
    h.iconPass = &icons;
    FakeDevice::Script script;
    script.helloAfter = 5;
    h.device.setScript(kPort, script);
    h.make().start();
    h.runUntil(1);
    h.engine->send("!icons");
    h.runUntil(12);
    h.engine->send("!icons");
    h.runUntil(20);

    std::lock_guard lock(icons.mutex);
    ASSERT_GE(icons.seen.size(), 2u);
    // First run comes with the "hi" and its own states, untouched by the early directive.
    EXPECT_EQ(icons.seen[0].first, "00");
    EXPECT_EQ(icons.seen[0].second, 0u);
    // After the second directive the pass sees "00" again and an empty map.
    const auto after = std::find_if(icons.seen.begin() + 1, icons.seen.end(),
                                    [](const auto& s) { return s.second == 0; });
    ASSERT_NE(after, icons.seen.end());
    EXPECT_EQ(after->first, "00");
    // Nothing of the directive reaches the device.
    EXPECT_EQ(count(h.device.lines(), "!"), 0);
}

// The device greets at the start of the session, in the same minute as its text lines; the
// greeting takes no room from them.
TEST(EngineSession, DeviceTextIsLoggedUpTo25OrUpTo400AfterATextCommand) {
    const struct {
        const char* name;
        bool command;
        int sent;
        int logged;
    } cases[] = {
        {"30 lines, no command", false, 30, 25},
        {"100 lines, no command", false, 100, 25},
        {"100 lines after a command", true, 100, 100},
        {"450 lines after a command", true, 450, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        h.make().start();
        h.runUntil(2);
        ASSERT_EQ(h.logTimes(R"(NUVRO says: {"t":"hi","fw":"1.2","bat":1,"icons":"00"})").size(),
                  1u);
        if (c.command) {
            h.engine->send("sound off");
        }
        for (int i = 0; i < c.sent; ++i) {
            h.device.inject("[dbg] line " + std::to_string(i), EngineHarness::kT0 + 3 + i * 0.1);
        }
        h.runUntil(3 + c.sent * 0.1 + 1);
        int logged = 0;
        for (const auto& [at, text] : h.log()) {
            logged += text.starts_with("NUVRO: [dbg] line ") ? 1 : 0;
        }
        EXPECT_EQ(logged, c.logged);
        EXPECT_EQ(h.logTimes("> NUVRO sound off").size(), c.command ? 1u : 0u);
    }
}

TEST(EngineSession, StopEndsThePassWithGoodbyeAndClosesThePort) {
    EngineHarness h;
    h.make().start();
    h.runUntil(5);
    h.clock.release();
    h.engine->stop();
    h.engine.reset();

    const auto events = h.device.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].what, R"({"t":"bye"})");
    EXPECT_EQ(events.back().what, "close");
    const auto log = h.log();
    EXPECT_EQ(log.front().second, std::string(kLinkTitle) + " 1.4 started");
    EXPECT_EQ(log.back().second, std::string(kLinkTitle) + " stopped");
}

TEST(EngineSession, UnchangedUsageRepeatsAfter120SecondsAndIsLoggedOnce) {
    EngineHarness h;
    h.sources.claude = usage(42);
    h.make();
    h.engine->poll();
    h.engine->start();
    h.runUntil(300);

    const std::string line = model::usageLine(*h.sources.claude, "claude");
    const auto sent = relative(h.device.timesOf(line));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_GT(sent[1] - sent[0], 120);
    EXPECT_LT(sent[1] - sent[0], 136);
    EXPECT_GT(sent[2] - sent[1], 120);
    EXPECT_EQ(h.logTimes("sent " + line).size(), 1u);

    // A changed figure goes out, and is logged, in the next pass.
    h.sources.claude = usage(43);
    h.engine->poll();
    h.runUntil(301);
    const std::string changed = model::usageLine(*h.sources.claude, "claude");
    EXPECT_EQ(h.device.timesOf(changed).size(), 1u);
    EXPECT_EQ(h.logTimes("sent " + changed).size(), 1u);
}

TEST(EngineSession, PlanGoesOncePerSessionAndAgainAfterHello) {
    EngineHarness h;
    h.sources.claude = usage(42, "MAX 20X");
    h.make();
    h.engine->poll();
    h.engine->start();
    h.runUntil(30);
    const std::string plan = model::planLine("MAX 20X");
    EXPECT_EQ(h.device.timesOf(plan).size(), 1u);

    h.device.inject(R"({"t":"hi","fw":"1.2","icons":"00"})", EngineHarness::kT0 + 31);
    h.runUntil(60);
    EXPECT_EQ(h.device.timesOf(plan).size(), 2u);
}

TEST(EngineSession, ScopesGoOutOnlyOnceThereAreScopedLimits) {
    EngineHarness h;
    h.sources.claude = usage(42);
    h.make();
    h.engine->poll();
    h.engine->start();
    h.runUntil(20);
    EXPECT_EQ(count(h.device.lines(), R"({"list":"Opus)"), 0);

    auto withScopes = usage(42);
    withScopes.scoped.push_back({"Opus", 42, 1'750'100'000});
    h.sources.claude = withScopes;
    h.engine->poll();
    h.runUntil(40);
    const std::string scopes = model::scopesLine("Opus|42.0|1750100000");
    EXPECT_EQ(h.device.timesOf(scopes).size(), 1u);
}

// The session's schedule and its watchdog run on steady time: setting the wall clock (by the
// user, or the network correcting it) must neither hold lines back nor end a healthy session.
TEST(EngineSession, WallClockJumpsMoveNeitherTheScheduleNorTheWatchdog) {
    for (const double jump : {-3600.0, 45.0, 3600.0}) {
        SCOPED_TRACE(jump);
        EngineHarness h;
        h.make().start();
        h.runUntil(30);
        h.clock.jumpWall(jump);
        h.runUntil(200);

        EXPECT_EQ(h.device.timesOf("open").size(), 1u);
        EXPECT_TRUE(h.logTimes("NUVRO stopped answering").empty());

        std::vector<std::pair<double, long long>> times;  // steady time, "epoch" sent
        for (const auto& e : h.device.events()) {
            if (e.what.starts_with(R"({"epoch":)")) {
                times.emplace_back(e.at - EngineHarness::kT0,
                                   std::stoll(e.what.substr(std::string(R"({"epoch":)").size())));
            }
        }
        // With the greeting, then every 60 s: at about 60, 120 and 180 s.
        ASSERT_EQ(times.size(), 4u);
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_NEAR(times[i].first - times[i - 1].first, 60, 0.3);
            // The device is told the wall clock as it now reads.
            EXPECT_NEAR(static_cast<double>(times[i].second),
                        EngineHarness::kT0 + times[i].first + jump, 1.0);
        }
        const auto pings = relative(h.device.timesOf(R"({"t":"ping"})"));
        ASSERT_GE(pings.size(), 18u);
        for (std::size_t i = 1; i < pings.size(); ++i) {
            EXPECT_NEAR(pings[i] - pings[i - 1], 10, 0.3);
        }
        EXPECT_GE(h.device.timesOf(R"({"t":"stat"})").size(), 9u);
    }
}

// A device that repeats its greeting hundreds of times a second must not push the rest of the
// log out: greetings reach the log at most 25 a minute, beside its text lines.
TEST(EngineSession, AGreetingFloodIsLoggedWithinTheTextLineLimit) {
    EngineHarness h;
    h.make().start();
    h.runUntil(0.5);  // the port is open: what is injected now is not cleared by the opening
    const std::string hi = R"({"t":"hi","fw":"1.2","bat":1,"icons":"00"})";
    for (int i = 0; i < 500; ++i) {
        h.device.inject(hi, EngineHarness::kT0 + 1 + i * 0.002);
    }
    for (int i = 0; i < 10; ++i) {
        h.device.inject("boot text " + std::to_string(i), EngineHarness::kT0 + 3 + i * 0.01);
    }
    h.runUntil(50);

    int greetings = 0;
    int texts = 0;
    for (const auto& [at, line] : h.log()) {
        greetings += line.starts_with("NUVRO says: ") ? 1 : 0;
        texts += line.starts_with("NUVRO: ") ? 1 : 0;
    }
    EXPECT_EQ(greetings, 25);  // the first greeting and 24 of the flood
    EXPECT_EQ(texts, 10);      // the flood took no room from the text lines
    EXPECT_EQ(h.device.timesOf("open").size(), 1u);
}

// The failure paths of the session loop, one short scripted session each.

// A port refused for lack of permission gets one hint naming both ways in: the installed udev
// rule and the dialout group. Other refusals are no permission problem and get none.
TEST(EngineSession, APermissionRefusalPointsAtTheUdevRuleAndTheDialoutGroupOnce) {
    const struct {
        int err;
        std::size_t hints;
    } cases[] = {{EACCES, 1}, {EBUSY, 0}, {ENOENT, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EngineHarness h;
        h.device.failOpen("/dev/ttyACM0", c.err);
        h.device.failOpen("/dev/ttyACM1", c.err);
        h.setPorts({"/dev/ttyACM0", "/dev/ttyACM1"});
        h.make().start();
        h.runUntil(20);  // several attempts on each port
        std::vector<std::string> hints;
        for (const auto& [at, text] : h.log()) {
            if (text.starts_with("to let NUVRO Link use ")) {
                hints.push_back(text);
            }
        }
        ASSERT_EQ(hints.size(), c.hints);
        if (c.hints == 0) {
            continue;
        }
        EXPECT_TRUE(hints[0].starts_with("to let NUVRO Link use /dev/ttyACM0,")) << hints[0];
        EXPECT_NE(hints[0].find(std::string("udev rule as ") + kInstalledUdevRule + " "),
                  std::string::npos)
            << hints[0];
        EXPECT_TRUE(std::string_view(kInstalledUdevRule).starts_with("/")) << kInstalledUdevRule;
        EXPECT_NE(hints[0].find("`sudo usermod -aG dialout $USER` and log in again"),
                  std::string::npos)
            << hints[0];
    }
}

TEST(EngineSession, APortThatCannotBeOpenedIsLoggedAndTheNextCandidateTriedAfter4s) {
    EngineHarness h;
    h.device.failOpen("/dev/ttyACM0", EACCES);
    h.setPorts({"/dev/ttyACM0", "/dev/ttyACM1"});
    h.make().start();
    h.runUntil(10);
    const auto refused =
        h.logTimes("cannot open /dev/ttyACM0: open(" + std::to_string(EACCES) + ")");
    ASSERT_EQ(refused.size(), 1u);
    std::vector<std::pair<double, std::string>> opens;
    for (const auto& e : h.device.events()) {
        if (e.what == "open") {
            opens.emplace_back(e.at - EngineHarness::kT0, e.port);
        }
    }
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].second, "/dev/ttyACM1");
    EXPECT_NEAR(opens[0].first - refused[0], 4.0, 0.1);
}

TEST(EngineSession, SilenceAfterAnAnswerCountsAndTheSameCandidateIsTriedAgain) {
    EngineHarness h;
    FakeDevice::Script script;
    script.silentFrom = EngineHarness::kT0 + 10;
    h.device.setScript(kPort, script);
    h.setPorts({kPort, "/dev/ttyACM1"});
    h.make().start();
    h.runUntil(90);

    const auto stopped = h.logTimes("NUVRO stopped answering");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_GT(stopped[0], 10 + 45.0 - 10.5);  // the last pong came a little before 10 s
    EXPECT_LT(stopped[0], 10 + 45.5);
    std::vector<std::string> opened;
    for (const auto& e : h.device.events()) {
        if (e.what == "open") {
            opened.push_back(e.port);
        }
    }
    ASSERT_GE(opened.size(), 2u);
    EXPECT_EQ(opened[1], kPort) << "a device that answered keeps its port";
    // Counted: the next failure is the second in a row, so the device is restarted.
    EXPECT_EQ(h.logTimes(kRestart).size(), 1u);
}

TEST(EngineSession, AWriteThatTimesOutCountsTowardARestart) {
    EngineHarness h;
    FakeDevice::Script script;
    script.writesStuckFrom = EngineHarness::kT0 + 5;
    h.device.setScript(kPort, script);
    h.make().start();
    h.runUntil(20);  // two failed sessions: at about 12 and 16 s
    const auto dropped = h.logTimes("link dropped: timeout");
    ASSERT_GE(dropped.size(), 2u);
    const auto restarts = h.logTimes(kRestart);
    ASSERT_EQ(restarts.size(), 1u) << "an unplugged port never counts; a stuck one does";
    EXPECT_DOUBLE_EQ(restarts[0], dropped[1]);
}

TEST(EngineSession, AResetDirectivePulsesTheOpenPortAndTheSessionGoesOn) {
    EngineHarness h;
    h.make().start();
    h.runUntil(5);
    h.engine->send(std::string(model::kResetDirective));
    h.runUntil(30);
    ASSERT_EQ(h.logTimes("restarting NUVRO (same as unplugging it)").size(), 1u);
    const auto resets = relative(h.device.timesOf("reset"));
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(h.device.timesOf("open").size(), 1u);
    EXPECT_TRUE(h.device.timesOf("close").empty());
    const auto pings = relative(h.device.timesOf(R"({"t":"ping"})"));
    EXPECT_GT(pings.back(), resets[0]) << "the session went on";
}

// Between its deadlines the session sleeps in one read: no fixed tick, and nothing it left
// overdue (a read asked for 0 ms would mean a pass that did not catch up).
TEST(EngineSession, AnIdleSessionReadsUntilItsNextDeadline) {
    EngineHarness h;
    h.sources.claude = usage(42);
    h.make();
    h.engine->poll();
    h.engine->start();
    h.runUntil(90);

    std::vector<FakeDevice::Read> idle;
    for (const auto& read : h.device.reads()) {
        if (read.at >= EngineHarness::kT0 + 30) {
            idle.push_back(read);
        }
    }
    ASSERT_FALSE(idle.empty());
    // A 150 ms tick would have read 400 times in this minute.
    EXPECT_LT(idle.size(), 60u);
    for (const auto& read : idle) {
        EXPECT_GT(read.timeoutMs, 0) << "at " << read.at - EngineHarness::kT0;
        EXPECT_LE(read.timeoutMs, 10'001) << "at " << read.at - EngineHarness::kT0;
    }
    // The schedule itself is kept: a ping every 10 s and the icon check's wake every 5 s.
    const auto pings = relative(h.device.timesOf(R"({"t":"ping"})"));
    ASSERT_GE(pings.size(), 9u);
    for (std::size_t i = 1; i < pings.size(); ++i) {
        EXPECT_NEAR(pings[i] - pings[i - 1], 10, 0.01);
    }
}

// Whatever the engine is given for the device wakes the sleeping session: the line goes out in
// the same fake instant, with the clock held there, instead of at the next deadline.
TEST(EngineSession, WorkForTheDeviceWakesTheSleepingSessionAtOnce) {
    constexpr double kAt = 22.5;  // the last icon check was at about 20 s, the next at about 25 s
    const struct {
        const char* name;
        std::function<void(EngineHarness&)> act;
        std::string line;
    } cases[] = {
        {"a queued line", [](EngineHarness& h) { h.engine->send("sound off"); }, "sound off"},
        {"fast status", [](EngineHarness& h) { h.engine->setFastStat(true); },
         std::string(model::kStatRequestLine)},
        {"sleep", [](EngineHarness& h) { h.engine->noteSleep(); },
         std::string(model::kGoodbyeLine)},
        {"a new snapshot",
         [](EngineHarness& h) {
             h.sources.claude = usage(43);
             h.engine->poll();
         },
         model::usageLine(usage(43), "claude")},
        {"refresh",
         [](EngineHarness& h) {
             h.sources.claude = usage(44);
             h.engine->refresh(false);
         },
         model::usageLine(usage(44), "claude")},
        {"pause", [](EngineHarness& h) { h.engine->pause(); }, std::string(model::kGoodbyeLine)},
        // stop blocks its caller for 0.35 s on the held clock: it runs beside the test.
        {"stop", [](EngineHarness& h) { h.engine->stop(); }, std::string(model::kGoodbyeLine)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        h.make().start();
        h.runUntil(kAt);
        const auto reads = h.device.reads();
        ASSERT_FALSE(reads.empty());
        ASSERT_GT(reads.back().at + reads.back().timeoutMs / 1000.0, EngineHarness::kT0 + kAt + 1)
            << "the session was not asleep";

        const std::size_t before = h.device.timesOf(c.line).size();
        std::thread actor([&] { c.act(h); });
        const bool sent =
            testing::waitUntil([&] { return h.device.timesOf(c.line).size() > before; });
        h.clock.release();
        actor.join();
        if (!sent) {
            ADD_FAILURE() << c.line << " did not go out while the clock was held";
            continue;
        }
        EXPECT_DOUBLE_EQ(h.device.timesOf(c.line)[before], EngineHarness::kT0 + kAt) << c.line;
    }
}

TEST(EngineSession, WakingGreetsTheDeviceAgainAndPollsAtOnce) {
    EngineHarness h;
    h.make().start();
    h.runUntil(5);
    h.engine->noteWake();
    h.sources.waitForClaudeCalls(1);
    h.runUntil(6);
    const auto greetings = relative(h.device.timesOf(kPlainHello));
    ASSERT_EQ(greetings.size(), 1u);
    EXPECT_GE(greetings[0], 5.0);
}

}  // namespace
}  // namespace nuvro::link
