#pragma once

// The engine of the soak, with everything it reaches: an auto-advancing fake clock, a scripted
// device, the providers under a storm, a recording listener and log, and a program of actions
// run one simulated instant at a time.

#include "integration/provider_storm.h"
#include "integration/soak_record.h"
#include "link/engine.h"
#include "link/fake_device.h"
#include "testing/manual_queue.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nuvro::testing {

inline constexpr double kSoakT0 = 1'750'000'000.0;
inline constexpr const char* kSoakPort = "/dev/ttyACM0";

// What the engine tells the app, reduced to what the soak checks. Runs on the test thread (the
// manual main queue is drained there).
class SoakListener final : public link::EngineListener {
public:
    void updateDevice(const link::DeviceEdit& edit) override {
        if (edit.kind == link::DeviceEdit::Kind::hello) {
            hellos.push_back(edit.at);
        }
    }
    void clearDevice() override {}
    void applyUsage(const model::UsageSnapshot& snapshot, const std::string& reason, bool, bool,
                    bool, bool) override {
        ++published;
        missingFigures += snapshot.claude && snapshot.openai ? 0 : 1;
        reasons.push_back(reason);
    }

    std::vector<double> hellos;  // wall times of the device's greetings
    int published = 0;
    int missingFigures = 0;
    std::vector<std::string> reasons;
};

// The day's program: one action at each simulated instant, run in order with the clock held.
class SoakRun {
public:
    SoakRun() : storm(clock, [this](std::string line) { log.add(line); }), device(clock) {}

    void at(double t, std::function<void()> action) { plan_.emplace(t, std::move(action)); }

    // Lets the engine run until `t` seconds after the start, then freezes the clock there.
    void runTo(double t) {
        clock.holdAt(kSoakT0 + t);
        ASSERT_TRUE(clock.waitForHold(120)) << "the engine never reached " << t << " s";
        main.drain();
        now = t;
    }

    void setPorts(std::vector<std::string> list) {
        std::lock_guard lock(portsMutex);
        ports = std::move(list);
    }

    // A poll on the usage queue, as the timer makes them; waits until it published, or until it
    // waits on a slow reply that only the clock moving on will release.
    void poll() {
        engine->refresh(false);
        ++posted;
        awaitPolls(true);
    }

    void awaitPolls(bool slowIsEnough) {
        ASSERT_TRUE(waitUntil(
            [&] {
                main.drain();
                // Never past a held reply's release: a starved server thread must not let the
                // clock run on while the poll waits.
                return listener.published == posted ||
                       (slowIsEnough && storm.holdingReplyAt(clock.steadyNow()));
            },
            60, std::chrono::milliseconds(1)))
            << listener.published << " of " << posted << " polls published";
    }

    void makeEngine() {
        clock.holdAt(kSoakT0);
        link::EngineConfig config{clock, main, listener, storm.sources()};
        config.appVersion = "1.4";
        config.discover = [this] {
            std::lock_guard lock(portsMutex);
            return ports;
        };
        config.makePort = [this](const std::string& path) { return device.makePort(path); };
        config.log = [this](const std::string& line) { log.add(line); };
        config.usageInterval = 0;
        engine = std::make_unique<link::Engine>(std::move(config));
    }

    void run() {
        for (auto& [t, action] : plan_) {
            runTo(t);
            action();
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }

    ~SoakRun() {
        clock.release();
        engine.reset();
    }

    FakeClock clock{kSoakT0, FakeClock::Mode::autoAdvance};
    ManualQueue main{clock};
    SoakListener listener;
    SoakLog log{clock};
    ProviderStorm storm;
    FakeDevice device;
    std::mutex portsMutex;
    std::vector<std::string> ports{kSoakPort};
    WallJumps jumps;
    int posted = 0;
    double now = 0;
    std::unique_ptr<link::Engine> engine;

private:
    std::multimap<double, std::function<void()>> plan_;
};

}  // namespace nuvro::testing
