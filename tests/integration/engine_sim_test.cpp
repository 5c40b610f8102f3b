// The engine against the real device simulator over a real pseudo-terminal, on the real clock.
#include "integration/sim_process.h"
#include "link/engine.h"
#include "link/engine_harness.h"
#include "model/wire.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace nuvro {
namespace {

using testing::ManualQueue;
using testing::RecordingListener;
using testing::StubSources;

// One engine on the simulator's stable link path, with its log and device record collected.
struct LiveEngine {
    ManualQueue main;
    RecordingListener listener;
    StubSources sources;
    std::mutex logMutex;
    std::vector<std::string> logLines;
    model::DeviceInfo device;
    // Number of entries of listener.edits already folded into `device`; fold() resumes from here,
    // so no edit is applied twice.
    size_t applied = 0;
    // Declared last, so destroyed first: the log callback captures `this` and writes to logMutex
    // and logLines, which must outlive the engine.
    std::unique_ptr<link::Engine> engine;

    explicit LiveEngine(const std::string& port) {
        link::EngineConfig config{support::systemClock(), main, listener, sources};
        config.appVersion = "1.4";
        // Gives the same path whether or not the simulator is plugged in, so an unplug shows up as
        // a failing link and not as an empty port list.
        config.discover = [port] { return std::vector<std::string>{port}; };
        config.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        };
        config.usageInterval = 0;
        engine = std::make_unique<link::Engine>(std::move(config));
    }

    // Folds the edits that arrived so far into `device`, as the app model does.
    void fold() {
        // Drained before the lock is taken, so no queued task runs while listener.mutex_ is held.
        main.drain();
        std::lock_guard lock(listener.mutex_);
        for (; applied < listener.edits.size(); ++applied) {
            device = link::applyDeviceEdit(device, listener.edits[applied]);
        }
    }

    // Counts over the whole run, since logLines is never cleared: to see an event happen again,
    // ask for `times` = 2, as the first one still counts.
    bool logged(std::string_view prefix, int times = 1) {
        std::lock_guard lock(logMutex);
        return std::count_if(logLines.begin(), logLines.end(),
                             [&](const auto& l) { return l.starts_with(prefix); }) >= times;
    }

    // Folds before each check, so `pred` can read `device` directly. No lock is held by then,
    // which lets `pred` call logged().
    template <typename Pred>
    bool waitFor(Pred pred, double seconds = 10) {
        return testing::waitUntil(
            [&] {
                fold();
                return pred();
            },
            seconds, std::chrono::milliseconds(20));
    }
};

TEST(EngineWithSimulator, GreetsFoldsStatusAndDeliversCommands) {
    testing::TempDir dir;
    const std::string port = (dir / "port").string();
    SimProcess sim({"--link", port, "--firmware", "sim-2.0", "--battery", "1"});
    // The engine is made only once the simulator has announced its port, so the first discovery
    // names a path that is ready.
    ASSERT_TRUE(sim.waitFor("port: "));
    LiveEngine live(port);
    live.engine->start();

    ASSERT_TRUE(sim.waitFor(R"(< {"t":"hello","app":"mac-1.4"})"));
    // "st" and "st2" are separate replies: wait for the second one too.
    ASSERT_TRUE(live.waitFor(
        [&] { return live.device.answering && live.device.stat && live.device.stat->board; }));
    EXPECT_TRUE(live.device.connected);
    EXPECT_EQ(live.device.port, port);
    EXPECT_EQ(live.device.firmware, "sim-2.0");
    EXPECT_TRUE(live.device.hasBattery);
    EXPECT_EQ(live.device.stat->board, "sim");
    EXPECT_TRUE(live.device.lastReply);

    live.engine->send("bright 180");
    live.engine->setFastStat(true);
    ASSERT_TRUE(sim.waitFor("< bright 180"));
    // The value comes back in the device's own status, so this covers the round trip and not just
    // the sending.
    EXPECT_TRUE(live.waitFor([&] { return live.device.stat->bright == 180; }));
    EXPECT_TRUE(live.logged("> NUVRO bright 180"));
    EXPECT_TRUE(live.logged("NUVRO says: "));

    live.engine->stop();
    EXPECT_TRUE(sim.waitFor(R"(< {"t":"bye"})"));
    // With the engine gone before the last fold, no later edit can be missed.
    live.engine.reset();
    live.fold();
    EXPECT_FALSE(live.device.connected);
    EXPECT_TRUE(live.logged(std::string(link::kLinkTitle) + " stopped"));
}

TEST(EngineWithSimulator, UnplugDropsTheLinkAndItComesBack) {
    testing::TempDir dir;
    const std::string port = (dir / "port").string();
    SimProcess sim({"--link", port, "--drop-after", "1.5", "--replug-after", "1"});
    ASSERT_TRUE(sim.waitFor("port: "));
    LiveEngine live(port);
    live.engine->start();

    // The prefix ends at the bracket, so any error number matches.
    ASSERT_TRUE(live.waitFor([&] { return live.logged("link dropped: io("); }));
    EXPECT_FALSE(live.logged("restarting NUVRO"));  // an unplug is not the device's fault
    // Two matches mean the first connection plus one after the replug.
    ASSERT_TRUE(live.waitFor([&] { return live.logged("connected to " + port, 2); }));
    // An open port alone does not prove the device answers, so a second greeting is required too.
    EXPECT_TRUE(live.waitFor([&] { return live.logged("NUVRO says: ", 2); }));
}

}  // namespace
}  // namespace nuvro
