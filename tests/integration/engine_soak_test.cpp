// A simulated day of faults: the engine on an auto-advancing fake clock, a scripted device that
// goes through every way a device misbehaves, the real usage sources against loopback endpoints
// that go through every way a provider misbehaves, and the computer sleeping every hour. What
// must hold afterwards is what a user relies on after a week of it: the device heard what it
// should, the log says only what it is meant to say and never a secret, and nothing piled up.
#include "integration/soak_run.h"
#include "model/wire.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <random>
#include <regex>

namespace nuvro {
namespace {

using testing::FakeDevice;
using testing::kStormModes;
using testing::SoakRun;
using testing::StormMode;

constexpr double kT0 = testing::kSoakT0;
constexpr const char* kPort = testing::kSoakPort;
constexpr double kHour = 3600;
// The race checker runs a few hours of the same schedule; the sanitised everyday run a day.
#if defined(__SANITIZE_THREAD__)
constexpr int kHours = 3;
#else
constexpr int kHours = 24;
#endif
constexpr double kWakeJump = 600;  // the wall clock moves on while the machine sleeps
constexpr double kSourcePhase = 420;
constexpr StormMode kSourceModes[] = {StormMode::good, StormMode::tooMany,
                                      StormMode::slow, StormMode::serverError,
                                      StormMode::html, StormMode::truncated};

enum class Fault { silence, unplug, garbage, runaway, stall, restart };
constexpr Fault kFaults[] = {Fault::silence, Fault::unplug, Fault::garbage,
                             Fault::runaway, Fault::stall,  Fault::restart};
const char* faultName(Fault f) {
    static const char* names[] = {"silence", "unplug", "garbage", "runaway", "stall", "restart"};
    return names[static_cast<int>(f)];
}

// Every line the log may hold in this run, by kind.
struct LogKind {
    const char* name;
    std::regex pattern;
};

std::vector<LogKind> expectedLogKinds() {
    const std::string title = std::regex_replace(
        std::string(link::kLinkTitle), std::regex(R"re([.^$|()\[\]{}*+?\\])re"), R"re(\$&)re");
    return {
        {"start", std::regex(title + R"re( 1\.4 started)re")},
        {"stop", std::regex(title + " stopped")},
        {"connected", std::regex("connected to /dev/ttyACM0")},
        {"greeting", std::regex(R"re(NUVRO says: \{"t":"hi".*)re")},
        {"device text", std::regex("NUVRO: .*")},
        {"usage sent",
         std::regex(
             // A window whose reset passed reads 0 without a reset time.
             R"re(sent \{"p":"(claude|openai)",("r5":\d+,)?("r7":\d+,)?"s5":[0-9.]+,)re"
             R"re(("s7":[0-9.]+,)?"t":"usage"\})re")},
        {"unplugged",
         std::regex(R"re(link dropped: io\()re" + std::to_string(ENXIO) + R"re(\))re")},
        {"write stalled", std::regex("link dropped: timeout")},
        {"went silent", std::regex("NUVRO stopped answering")},
        {"no answer", std::regex("NUVRO did not answer after connecting")},
        {"restart",
         std::regex(R"re(restarting NUVRO to clear the connection \(same as unplugging )re"
                    R"re(it\))re")},
        {"unplug advice",
         std::regex(R"re(NUVRO is not answering over USB\. Unplug NUVRO and plug )re"
                    R"re(it back in - NUVRO Link carries on by itself\.)re")},
        {"claude live", std::regex("Claude live usage: connected")},
        {"claude 429",
         std::regex(
             R"re(Claude live usage: usage request refused \(HTTP 429, rate_limit_error\))re")},
        {"claude 503", std::regex(R"re(Claude live usage: usage request refused \(HTTP 503\))re")},
        {"claude unreadable",
         std::regex(R"re(Claude live usage: usage request failed \(unreadable reply\))re")},
        {"openai live", std::regex("OpenAI source: live feed")},
        {"openai failing",
         std::regex(
             R"re(OpenAI source: nothing yet \(live feed (HTTP 429|HTTP 503|unavailable)\))re")},
    };
}

std::string garbageLine(std::mt19937& random) {
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(1, 300);
    std::string line(static_cast<std::size_t>(length(random)), ' ');
    for (char& c : line) {
        do {
            c = static_cast<char>(byte(random));
        } while (c == '\n');
    }
    return line;
}

// Schedules one device fault at `t`; the device is healthy again by `t + 30` or `t + 90`.
void scheduleFault(SoakRun& run, Fault fault, double t, std::mt19937& random) {
    FakeDevice& device = run.device;
    const double at = kT0 + t;
    const auto healthy = [&device] { device.setScript(kPort, FakeDevice::Script{}); };
    // A script whose one fault starts at `at`, the field chosen by `from`.
    const auto faultyFrom = [&device, at](std::optional<double> FakeDevice::Script::*from) {
        return [&device, at, from] {
            FakeDevice::Script s;
            s.*from = at;
            device.setScript(kPort, s);
        };
    };
    switch (fault) {
        case Fault::silence:
            run.at(t, faultyFrom(&FakeDevice::Script::silentFrom));
            run.at(t + 90, healthy);
            break;
        case Fault::unplug:
            run.at(t, [&run, &device, at] {
                FakeDevice::Script s;
                s.unplugAt = at;
                device.setScript(kPort, s);
                run.setPorts({});
            });
            run.at(t + 30, [&run, healthy] {
                healthy();
                run.setPorts({kPort});
            });
            break;
        case Fault::garbage: {
            std::vector<std::string> lines{R"({"t":"hi")", R"({"t":"st","pct":)", "[1, 2",
                                           "\x1b[2J\x1b[H", R"({"t":"st2","fdown":"x"})"};
            for (int i = 0; i < 40; ++i) {
                lines.push_back(garbageLine(random));
            }
            run.at(t, [&device, at, lines] {
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    device.inject(lines[i], at + 0.05 + 0.05 * static_cast<double>(i));
                }
            });
            break;
        }
        case Fault::runaway:
            run.at(t, [&device, at] {
                for (int i = 0; i < 80; ++i) {
                    device.injectBytes(std::string(1024, 'Z'), at + 0.05 + 0.25 * i);
                }
                device.inject("", at + 20.1);
            });
            break;
        case Fault::stall:
            run.at(t, faultyFrom(&FakeDevice::Script::writesStuckFrom));
            run.at(t + 30, healthy);
            break;
        case Fault::restart:
            run.at(t, [&device, at] {
                device.inject("NUVRO boot: firmware 1.2 starting", at + 0.05);
                device.inject(FakeDevice::Script{}.hiLine, at + 0.8);
            });
            break;
    }
}

// The lines the device heard in one session that start with `prefix`, by steady time.
std::vector<double> timesIn(const testing::DeviceSession& session, const std::string& prefix) {
    std::vector<double> out;
    for (const auto& e : session.lines) {
        if (e.what.starts_with(prefix)) {
            out.push_back(e.at);
        }
    }
    return out;
}

std::vector<double> within(const std::vector<double>& times, double from, double to) {
    std::vector<double> out;
    std::copy_if(times.begin(), times.end(), std::back_inserter(out),
                 [&](double t) { return t >= from && t <= to; });
    return out;
}

TEST(EngineSoak, ADayOfDeviceAndProviderFaultsLeavesTheLinkWhole) {
    SoakRun run;
    std::mt19937 random(20240611);

    // Polls every 15 s with the providers' mood of the moment.
    for (double t = 15; t < kHours * kHour; t += 15) {
        const auto mode = kSourceModes[static_cast<std::size_t>(t / kSourcePhase) % kStormModes];
        run.at(t, [&run, mode] {
            run.storm.setMode(mode);
            run.poll();
        });
    }
    // Six device faults an hour, each kind at a different minute every hour.
    std::vector<std::pair<Fault, double>> faults;
    for (int h = 0; h < kHours; ++h) {
        for (int k = 0; k < 6; ++k) {
            const Fault fault = kFaults[static_cast<std::size_t>(h + k) % std::size(kFaults)];
            const double t = h * kHour + k * 600 + 180;
            faults.emplace_back(fault, t);
            scheduleFault(run, fault, t, random);
        }
    }
    // The machine sleeps at the end of every hour and wakes with the wall clock moved on; the
    // device answers the waking greeting.
    std::vector<double> wakes;
    for (int h = 1; h < kHours; ++h) {
        const double t = h * kHour;
        wakes.push_back(t);
        run.at(t - 10, [&run] { run.engine->noteSleep(); });
        run.at(t, [&run, t] {
            run.clock.jumpWall(kWakeJump);
            run.jumps.add(kT0 + t, kWakeJump);
            run.engine->noteWake();
            ++run.posted;
            run.device.inject(FakeDevice::Script{}.hiLine, kT0 + t + 0.3);
        });
    }
    // Nothing may pile up: the engine's two threads and no descriptor beyond the start's, checked
    // in every calm spell of the providers (no reply held back, so no request holds a socket).
    int fdsBefore = 0;
    int tasksBefore = 0;
    std::vector<std::string> leaks;
    for (double t = 200; t < kHours * kHour; t += kSourcePhase * kStormModes) {
        run.at(t, [&, t] {
            if (!leaks.empty()) {
                return;  // one report is enough; each check may wait
            }
            run.awaitPolls(false);
            // At most: the start's count may hold a socket the server had not closed yet.
            const bool settled = testing::waitUntil(
                [&] {
                    return testing::procEntries("fd") <= fdsBefore &&
                           testing::procEntries("task") <= tasksBefore + 2;
                },
                10);
            if (!settled) {
                leaks.push_back("at " + std::to_string(t) +
                                " s: " + std::to_string(testing::procEntries("fd")) +
                                " descriptors, " + std::to_string(testing::procEntries("task")) +
                                " threads (" + testing::threadNames() + ")");
            }
        });
    }

    // What stays from the first use on is counted in: the server's workers (started once it
    // serves), the sources' watch on Codex's session folder. The engine is not made yet, so the
    // sources have one caller.
    run.storm.sources().claudeUsage(120);
    run.storm.sources().openAIUsage(120);
    run.storm.sources().codexActivity();
    fdsBefore = testing::procEntries("fd");
    tasksBefore = testing::procEntries("task");
    run.makeEngine();
    run.poll();  // figures (kept from the warm-up) from the first pass on
    run.engine->start();
    run.run();
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    run.runTo(kHours * kHour);
    run.awaitPolls(false);
    const model::UsageSnapshot last = run.engine->snapshot();
    run.clock.release();
    run.engine->stop();
    run.engine.reset();
    run.main.drain();
    EXPECT_TRUE(testing::waitUntil([&] {
        return testing::procEntries("fd") <= fdsBefore &&
               testing::procEntries("task") <= tasksBefore;
    })) << "after the engine: "
        << testing::procEntries("fd") << " descriptors (" << fdsBefore << " before), "
        << testing::procEntries("task") << " threads (" << tasksBefore
        << " before): " << testing::threadNames();
    EXPECT_TRUE(leaks.empty()) << leaks.front();

    const auto events = run.device.events();
    const auto sessions = testing::sessionsOf(events);
    const auto logLines = run.log.lines();
    const auto& wall = run.jumps;
    SCOPED_TRACE(std::to_string(sessions.size()) + " sessions, " + std::to_string(logLines.size()) +
                 " log lines");

    // Every fault kind and every provider mood really happened.
    for (const StormMode mode : kSourceModes) {
        EXPECT_GT(run.storm.served(mode, false), 0) << "Claude never saw mode " << int(mode);
        EXPECT_GT(run.storm.served(mode, true), 0) << "OpenAI never saw mode " << int(mode);
    }

    // The log: only expected kinds, each line short and free of control characters, no secret.
    const auto kinds = expectedLogKinds();
    std::map<std::string, int> seen;
    for (const auto& [at, line] : logLines) {
        const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) {
            return std::regex_match(line, k.pattern);
        });
        if (kind == kinds.end()) {
            ADD_FAILURE() << "unexpected log line at " << at - kT0 << " s: " << line;
            continue;
        }
        ++seen[kind->name];
        EXPECT_LE(line.size(), 1024u) << line.substr(0, 80);
        EXPECT_TRUE(std::none_of(line.begin(), line.end(),
                                 [](char c) { return (c >= 0 && c < 0x20) || c == 0x7f; }))
            << "a control character reached the log: " << line.substr(0, 80);
    }
    for (const auto& kind : kinds) {
        EXPECT_GT(seen[kind.name], 0) << "never logged: " << kind.name;
    }
    for (const std::string& secret : run.storm.secrets()) {
        for (const auto& [at, line] : logLines) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        for (const auto& e : events) {
            EXPECT_EQ(e.what.find(secret), std::string::npos) << e.what;
        }
        for (const auto& reason : run.listener.reasons) {
            EXPECT_EQ(reason.find(secret), std::string::npos) << reason;
        }
    }

    // Every publication carried both providers' figures: failures keep the last ones.
    EXPECT_EQ(run.listener.published, run.posted);
    EXPECT_EQ(run.listener.missingFigures, 0) << [&] {
        std::string sources;
        for (const auto& [at, line] : logLines) {
            if (line.starts_with("Claude") || line.starts_with("OpenAI")) {
                sources += "\n" + std::to_string(at - kT0) + " " + line;
            }
        }
        for (const auto& h : run.storm.history()) {
            sources += "\nREQ " + h;
        }
        return sources;
    }();

    // In every session the clock line went out every minute and each provider's figures at least
    // every 120 s (plus the push's 15 s gate), each clock line telling the wall time of its pass.
    const std::string timePrefix = R"({"epoch":)";
    const std::string claude = R"({"p":"claude")";
    const std::string openai = R"({"p":"openai")";
    for (const auto& s : sessions) {
        const std::string where = "session at " + std::to_string(s.opened - kT0) + " s";
        // A session may end in a write that waited its 2 s and failed.
        const double endsBy = s.closed - 2.1;
        EXPECT_LE(testing::longestGap(timesIn(s, timePrefix), s.opened, endsBy), 61) << where;
        EXPECT_LE(testing::longestGap(timesIn(s, claude), s.opened, endsBy), 136.5) << where;
        EXPECT_LE(testing::longestGap(timesIn(s, openai), s.opened, endsBy), 136.5) << where;
        for (const auto& e : s.lines) {
            if (e.what.starts_with(timePrefix)) {
                // The wall time is read at the pass's start: a pass may straddle a wake.
                const double epoch = std::stod(e.what.substr(timePrefix.size()));
                EXPECT_TRUE(std::abs(epoch - wall.wallAt(e.at)) <= 1 ||
                            std::abs(epoch - wall.wallAt(e.at - 0.5)) <= 1)
                    << where << ": " << e.what << " at wall " << wall.wallAt(e.at) - kT0;
            }
        }
    }

    // After every greeting from the device, in the same pass: both providers and the sessions.
    std::vector<double> wallOf[3];
    const std::string afterHello[3] = {claude, openai, R"({"list":)"};
    for (const auto& e : events) {
        for (int i = 0; i < 3; ++i) {
            if (e.what.starts_with(afterHello[i])) {
                wallOf[i].push_back(wall.wallAt(e.at));
            }
        }
    }
    const auto needsGreeting = std::count_if(faults.begin(), faults.end(), [](const auto& f) {
        return f.first != Fault::garbage && f.first != Fault::runaway;
    });
    ASSERT_GE(run.listener.hellos.size(), 1 + wakes.size() + needsGreeting);
    for (const double hello : run.listener.hellos) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(within(wallOf[i], hello, hello + 1).empty())
                << afterHello[i] << " missing after the greeting at wall " << hello - kT0;
        }
    }

    // Each sleep said goodbye; each wake greeted the device again.
    const auto byes = run.device.timesOf(std::string(model::kGoodbyeLine));
    const auto plainHellos = run.device.timesOf(std::string(model::kPlainGreeting));
    for (const double t : wakes) {
        EXPECT_EQ(within(byes, kT0 + t - 10, kT0 + t).size(), 1u) << "sleep at " << t;
        EXPECT_EQ(within(plainHellos, kT0 + t, kT0 + t + 0.5).size(), 1u) << "wake at " << t;
    }

    // Each fault did what it does, and the link came back from it.
    const auto closes = run.device.timesOf("close");
    const auto opens = run.device.timesOf("open");
    const auto restarts = run.log.times("restarting NUVRO to clear");
    auto helloAfter = [&](double t, double by) {
        return std::any_of(run.listener.hellos.begin(), run.listener.hellos.end(), [&](double w) {
            return w >= wall.wallAt(kT0 + t) && w <= wall.wallAt(kT0 + by);
        });
    };
    for (const auto& [fault, t] : faults) {
        const double at = kT0 + t;
        const std::string what = std::string(faultName(fault)) + " at " + std::to_string(t);
        switch (fault) {
            case Fault::silence:
                EXPECT_EQ(within(run.log.times("NUVRO stopped answering"), at + 34, at + 46).size(),
                          1u)
                    << what;
                EXPECT_TRUE(helloAfter(t + 90, t + 130)) << what;
                break;
            case Fault::unplug:
                EXPECT_EQ(within(run.log.times("link dropped: io("), at, at + 1).size(), 1u)
                    << what;
                EXPECT_TRUE(within(restarts, at, at + 60).empty()) << what;
                EXPECT_FALSE(within(opens, at + 30, at + 33).empty()) << what;
                EXPECT_TRUE(helloAfter(t + 30, t + 34)) << what;
                break;
            case Fault::stall:
                EXPECT_FALSE(within(run.log.times("link dropped: timeout"), at, at + 13).empty())
                    << what;
                EXPECT_TRUE(helloAfter(t + 30, t + 90)) << what;
                break;
            case Fault::garbage:
            case Fault::runaway:
            case Fault::restart:
                // Noise and a device starting over must not cost the session.
                EXPECT_TRUE(within(closes, at, at + 120).empty()) << what;
                if (fault == Fault::restart) {
                    // The greeting's time is its pass's start, up to one read before it came.
                    EXPECT_TRUE(helloAfter(t + 0.6, t + 1.5)) << what;
                }
                break;
        }
    }

    // The device holds the latest figures.
    ASSERT_TRUE(last.claude && last.openai);
    std::string lastClaude;
    std::string lastOpenAI;
    for (const auto& e : events) {
        lastClaude = e.what.starts_with(claude) ? e.what : lastClaude;
        lastOpenAI = e.what.starts_with(openai) ? e.what : lastOpenAI;
    }
    EXPECT_EQ(lastClaude, model::usageLine(*last.claude, "claude"));
    EXPECT_EQ(lastOpenAI, model::usageLine(*last.openai, "openai"));
    EXPECT_EQ(events.back().what, "close");
}

}  // namespace
}  // namespace nuvro
