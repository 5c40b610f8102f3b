#pragma once

#include "link/engine.h"
#include "link/fake_device.h"
#include "testing/fake_clock.h"
#include "testing/manual_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nuvro::testing {

/// Records what the engine tells the app, in order.
class RecordingListener final : public link::EngineListener {
public:
    void updateDevice(const link::DeviceEdit& edit) override {
        std::lock_guard lock(mutex_);
        edits.push_back(edit);
    }
    void clearDevice() override {
        std::lock_guard lock(mutex_);
        ++clears;
    }
    void applyUsage(const model::UsageSnapshot& snapshot, const std::string& reason, bool, bool,
                    bool, bool) override {
        std::lock_guard lock(mutex_);
        usages.push_back(snapshot);
        reasons.push_back(reason);
    }

    std::mutex mutex_;
    std::vector<link::DeviceEdit> edits;
    int clears = 0;
    std::vector<model::UsageSnapshot> usages;
    std::vector<std::string> reasons;
};

/// Sources that answer what the test put in; `claudeUsage` can be held at a gate.
class StubSources final : public link::UsageSources {
public:
    link::ClaudeReading claudeUsage(double) override {
        std::unique_lock lock(mutex_);
        ++claudeCalls;
        gateCv_.notify_all();
        gateCv_.wait(lock, [&] { return !gated; });
        return {claude, "live"};
    }
    std::optional<model::ProviderUsage> openAIUsage(double) override {
        std::lock_guard lock(mutex_);
        return openai;
    }
    std::string codexActivity() override {
        std::lock_guard lock(mutex_);
        return sessions;
    }
    bool claudeLive() override { return true; }
    bool codexSignedIn() override { return false; }
    void renewClaudeNow() override {
        std::lock_guard lock(mutex_);
        ++renewals;
    }

    void setGate(bool closed) {
        std::lock_guard lock(mutex_);
        gated = closed;
        gateCv_.notify_all();
    }
    /// Waits (up to a minute of real time, a bound against a hang) for `n` Claude calls.
    void waitForClaudeCalls(int n) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(
            gateCv_.wait_for(lock, std::chrono::seconds(60), [&] { return claudeCalls >= n; }))
            << "only " << claudeCalls << " of " << n << " Claude calls came";
    }

    std::mutex mutex_;
    std::condition_variable gateCv_;
    bool gated = false;
    int claudeCalls = 0;
    int renewals = 0;
    std::optional<model::ProviderUsage> claude;
    std::optional<model::ProviderUsage> openai;
    std::string sessions;
};

/// An engine on an auto-advancing fake clock talking to a scripted device.
struct EngineHarness {
    static constexpr double kT0 = 1'750'000'000.0;

    FakeClock clock{kT0, FakeClock::Mode::autoAdvance};
    ManualQueue main;
    RecordingListener listener;
    StubSources sources;
    FakeDevice device{clock};
    std::mutex portsMutex;
    std::vector<std::string> ports{"/dev/ttyACM0"};
    std::mutex logMutex;
    std::vector<std::pair<double, std::string>> logLines;
    link::IconPass* iconPass = nullptr;
    std::unique_ptr<link::Engine> engine;

    void setPorts(std::vector<std::string> list) {
        std::lock_guard lock(portsMutex);
        ports = std::move(list);
    }

    /// Makes the engine with the clock frozen at kT0, so nothing runs ahead of the test.
    link::Engine& make() {
        clock.holdAt(kT0);
        link::EngineConfig config{clock, main, listener, sources};
        config.appVersion = "1.4";
        config.discover = [this] {
            std::lock_guard lock(portsMutex);
            return ports;
        };
        config.makePort = [this](const std::string& path) { return device.makePort(path); };
        config.log = [this](const std::string& message) {
            std::lock_guard lock(logMutex);
            logLines.emplace_back(clock.steadyNow(), message);
        };
        config.iconPass = iconPass;
        config.usageInterval = 0;
        engine = std::make_unique<link::Engine>(std::move(config));
        return *engine;
    }

    /// Lets the engine run until the clock reaches `kT0 + t`, then freezes it there.
    void runUntil(double t) {
        clock.holdAt(kT0 + t);
        // Generous: a loaded machine running sanitised builds can be slow in real time.
        EXPECT_TRUE(clock.waitForHold(120)) << "the engine never reached " << t << " s";
    }

    std::vector<std::pair<double, std::string>> log() {
        std::lock_guard lock(logMutex);
        return logLines;
    }
    std::vector<double> logTimes(const std::string& message) {
        std::vector<double> out;
        for (const auto& [at, text] : log()) {
            if (text == message) {
                out.push_back(at - kT0);
            }
        }
        return out;
    }

    ~EngineHarness() {
        clock.release();
        engine.reset();
    }
};

}  // namespace nuvro::testing
