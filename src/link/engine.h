#pragma once

#include "link/engine_hooks.h"
#include "link/serial_port.h"
#include "model/usage.h"
#include "support/clock.h"
#include "support/main_queue.h"
#include "support/task_queue.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuvro::support {
class SettingsStore;
}

namespace nuvro::link {

/// The app's name in the log's start and stop lines of the device link.
#if defined(__APPLE__)
inline constexpr std::string_view kLinkTitle = "NUVRO Link for Mac";
#else
inline constexpr std::string_view kLinkTitle = "NUVRO Link for Linux";
#endif

/// Everything the engine reaches outside itself. References must outlive the engine.
struct EngineConfig {
    EngineConfig(support::Clock& c, support::MainQueue& m, EngineListener& l, UsageSources& s)
        : clock(c), main(m), listener(l), sources(s) {}

    support::Clock& clock;
    support::MainQueue& main;
    EngineListener& listener;
    UsageSources& sources;
    /// The show-provider settings are read from here before every poll; null shows both.
    support::SettingsStore* settings = nullptr;
    /// The version text of the first greeting.
    std::string appVersion = "0.1";
    /// Candidate ports; defaults to `discoverPorts`.
    std::function<std::vector<std::string>()> discover;
    /// Makes a closed port for a path; defaults to a real `SerialPort`.
    std::function<std::unique_ptr<DevicePort>(const std::string& path)> makePort;
    /// Where log lines go; defaults to the activity log.
    std::function<void(const std::string&)> log;
    /// The icon pass; null skips it.
    IconPass* iconPass = nullptr;
    /// Seconds between usage polls; the timer is not started when zero (tests poll by hand).
    double usageInterval = 15;
    /// Called on the usage queue with each poll's snapshot once it is published, and the poll's
    /// wall-clock time (the usage history); null skips it. Must not throw.
    std::function<void(const model::UsageSnapshot&, double now)> recordUsage;
};

/// The one owner of the link to the device.
///
/// Threads: `start`, `stop` and `pause` belong to the main thread. The session thread
/// ("NUVRO USB") alone owns the port, and sleeps until its next deadline or until woken: `send`,
/// a new snapshot, `pause` and `stop` wake it. Usage polls run on the usage queue
/// ("nuvro.usage"). `send`, `setFastStat`, `refresh`, `noteSleep`, `noteWake` and `snapshot` are
/// safe from any thread. Thread safety: `lock_` guards exactly the snapshot, the outbox, the
/// fast-status flag and the paused flag, held only for single reads and writes, never across I/O
/// or sleeps; `portLock_` guards the session's open port, which other threads only wake;
/// `running_` is atomic. The destructor stops the engine and joins both workers.
class Engine {
public:
    explicit Engine(EngineConfig config);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// Starts the usage timer and the session thread. A second call does nothing.
    void start();
    /// Ends the session (goodbye, port closed) and blocks the caller 0.35 s so the session
    /// thread can finish its pass. Returns at once when not running. Not restartable.
    void stop();
    /// Hands the link to another program for the rest of the process (final).
    void pause();

    /// Queues a line (or the "!icons" / "!reset" directive) and wakes the session, whose pass
    /// then ends with it.
    void send(std::string line);
    /// Fast status polling (every 3 s instead of 20 s); switching it on also queues a request.
    void setFastStat(bool on);
    /// Polls the sources now on the usage queue; with `renew`, Claude renews its sign-in first.
    /// The new snapshot wakes the session to push it.
    void refresh(bool renew);
    /// The user connects Claude again: a sign-in refused earlier may be renewed again.
    void allowClaudeRenewal() { config_.sources.allowClaudeRenewal(); }
    /// The computer (or its screens) goes to sleep: the device gets the goodbye.
    void noteSleep();
    /// The computer woke: greet the device again and poll at once.
    void noteWake();

    /// One usage poll, run on the usage queue (public so tests can poll by hand).
    void poll();
    /// A copy of the latest snapshot.
    model::UsageSnapshot snapshot() const;
    bool running() const { return running_.load(); }

private:
    friend class SessionRunner;

    void sessionLoop();
    /// Sleeps on the engine's clock; wakes early when the engine stops.
    void pauseFor(double seconds);
    /// Ends the session's wait at once: its read of the open port, or its pause between attempts.
    void wakeSession();
    /// The port other threads wake (null between sessions); set by the session thread.
    void setOpenPort(DevicePort* port);
    std::vector<std::string> takeOutbox();
    bool paused() const;
    bool fastStat() const;
    void logLine(const std::string& message) const;

    EngineConfig config_;

    mutable std::mutex lock_;
    model::UsageSnapshot snap_;        // guarded by lock_
    std::vector<std::string> outbox_;  // guarded by lock_
    bool fastStat_ = false;            // guarded by lock_
    bool paused_ = false;              // guarded by lock_

    std::mutex portLock_;
    DevicePort* openPort_ = nullptr;  // guarded by portLock_

    std::atomic<bool> running_{false};
    std::atomic<bool> started_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepWake_;
    std::thread thread_;

    // Declared last so it is destroyed first: its tasks use the members above.
    support::SerialQueue usageQ_;
};

}  // namespace nuvro::link
