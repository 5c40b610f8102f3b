/*
 * Runs the engine's side of three threads: polls on the usage queue gather figures, the session
 * thread carries them to the device, and the main queue hands them to the listener. Callers leave
 * their change in shared state under `lock_`, then call `wakeSession` so that the session picks it
 * up. `start` and `stop` turn on `running_`, which the session's pauses watch, and the destructor
 * joins the thread.
 */
#include "link/engine.h"

#include "model/wire.h"
#include "support/activity_log.h"
#include "support/settings_store.h"

namespace nuvro::link {

// Works on its own copy of `info` and returns it, so it needs no lock. Opening a port sets
// `connected` alone; `answering` waits for the hello.
model::DeviceInfo applyDeviceEdit(model::DeviceInfo info, const DeviceEdit& edit) {
    switch (edit.kind) {
        case DeviceEdit::Kind::opened:
            info.connected = true;
            info.port = edit.port;
            break;
        case DeviceEdit::Kind::hello:
            info.answering = true;
            info.firmware = edit.firmware;
            info.hasBattery = edit.hasBattery;
            info.lastReply = edit.at;
            break;
        case DeviceEdit::Kind::status:
            // The first reply is applied over the default status, later ones over the status
            // already held.
            info.stat = model::applyStatReply(info.stat.value_or(model::defaultStat()), edit.reply);
            info.lastReply = edit.at;
            break;
        case DeviceEdit::Kind::pong:
            info.lastReply = edit.at;
            break;
        case DeviceEdit::Kind::ended:
            // Firmware, battery, status and last reply time stay as last known after the link
            // ends.
            info.connected = false;
            info.answering = false;
            info.port.reset();
            break;
    }
    return info;
}

Engine::Engine(EngineConfig config)
    : config_(std::move(config)), usageQ_("nuvro.usage", config_.clock) {
    if (!config_.discover) {
        config_.discover = discoverPorts;
    }
    if (!config_.makePort) {
        // The factory captures the clock, which outlives the engine, and not `this`.
        support::Clock& clock = config_.clock;
        config_.makePort = [&clock](const std::string& path) -> std::unique_ptr<DevicePort> {
            return std::make_unique<SerialPort>(path, realSysCalls(), clock);
        };
    }
    if (!config_.log) {
        config_.log = [](const std::string& message) { support::activityLog(message); };
    }
}

Engine::~Engine() {
    // After an earlier `stop` the flag is already false and the timer stopped, but the thread
    // still has to be joined below.
    if (running_.exchange(false)) {
        usageQ_.stopTimer();
    }
    wakeSession();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Engine::start() {
    if (started_.exchange(true)) {
        return;
    }
    // Set before the thread exists, because `pauseFor` returns at once while it is false.
    // `started_` is never cleared, so a start after `stop` does nothing.
    running_ = true;
    if (config_.usageInterval > 0) {
        usageQ_.startTimer(config_.usageInterval, [this] { poll(); });
    }
    thread_ = std::thread([this] { sessionLoop(); });
}

void Engine::stop() {
    if (!running_.exchange(false)) {
        return;
    }
    usageQ_.stopTimer();
    wakeSession();
    // The session finishes its pass, says goodbye and closes the port meanwhile.
    config_.clock.sleepFor(0.35);
}

// Covers both places the session may be waiting, since the caller cannot know which. Callers
// change the state first, so a woken session finds it.
void Engine::wakeSession() {
    {
        // Under the lock, so the session cannot let the port go meanwhile.
        std::lock_guard guard(portLock_);
        if (openPort_ != nullptr) {
            openPort_->wake();
        }
    }
    // Taking the mutex orders this after a sleeper's check of running_, so no wake-up is lost.
    { std::lock_guard guard(sleepMutex_); }
    sleepWake_.notify_all();
}

void Engine::setOpenPort(DevicePort* port) {
    std::lock_guard guard(portLock_);
    openPort_ = port;
}

void Engine::pause() {
    {
        std::lock_guard guard(lock_);
        paused_ = true;
    }
    wakeSession();
}

void Engine::send(std::string line) {
    {
        std::lock_guard guard(lock_);
        outbox_.push_back(std::move(line));
    }
    wakeSession();
}

void Engine::setFastStat(bool on) {
    {
        std::lock_guard guard(lock_);
        fastStat_ = on;
    }
    if (on) {
        // `send` takes `lock_` itself and the mutex is not recursive, so the block above has to
        // release it first.
        send(std::string(model::kStatRequestLine));
    }
}

void Engine::refresh(bool renew) {
    // Renewal and poll share one task, so the poll reads the sources after the renewal call has
    // returned.
    usageQ_.post([this, renew] {
        if (renew) {
            config_.sources.renewClaudeNow();
        }
        poll();
    });
}

void Engine::noteSleep() {
    send(std::string(model::kGoodbyeLine));
}

void Engine::noteWake() {
    send(std::string(model::kPlainGreeting));
    refresh(false);
}

// Builds a whole new snapshot without holding `lock_` while the sources are read, then publishes
// it to the session, the listener and the history, in that order. A hidden provider is not asked,
// and its figures stay empty in the new snapshot instead of carrying over the old ones.
void Engine::poll() {
    bool showClaude = true;
    bool showOpenAI = true;
    if (config_.settings != nullptr) {
        // A setting that was never stored counts as shown.
        showClaude = config_.settings->boolean(support::kShowClaudeKey).value_or(true);
        showOpenAI = config_.settings->boolean(support::kShowOpenAIKey).value_or(true);
    }
    model::UsageSnapshot next;
    std::string reason;
    if (showClaude) {
        auto reading = config_.sources.claudeUsage(model::kLivePollSeconds);
        next.claude = std::move(reading.usage);
        reason = std::move(reading.reason);
    }
    if (showOpenAI) {
        next.openai = config_.sources.openAIUsage(model::kLivePollSeconds);
        next.openaiProblem = config_.sources.openAIProblem();
    }
    // A window whose reset has passed with no reading since is over: the device and the views
    // read it as 0 rather than keep the old figure.
    const double now = config_.clock.now();
    for (auto* usage : {&next.claude, &next.openai}) {
        if (*usage) {
            (*usage)->five = model::windowAt((*usage)->five, now);
            (*usage)->week = model::windowAt((*usage)->week, now);
        }
    }
    next.sessions = config_.sources.codexActivity();
    const bool claudeLive = config_.sources.claudeLive();
    const bool codexSignedIn = config_.sources.codexSignedIn();
    {
        std::lock_guard guard(lock_);
        // The version is taken and the snapshot replaced under one lock, so each publication
        // counts up by one: 4 becomes 5.
        next.version = snap_.version + 1;
        snap_ = next;
    }
    wakeSession();  // the push goes out now, not at the session's next deadline
    EngineListener& listener = config_.listener;
    // The task runs later on the main queue, so it holds its own copies of the values and refers
    // to the listener directly, not through the engine.
    config_.main.post([&listener, next, reason = std::move(reason), claudeLive, codexSignedIn,
                       showClaude, showOpenAI] {
        listener.applyUsage(next, reason, claudeLive, codexSignedIn, showClaude, showOpenAI);
    });
    // Last, so a slow disk holds up neither the device nor the views.
    if (config_.recordUsage) {
        config_.recordUsage(next, now);
    }
}

model::UsageSnapshot Engine::snapshot() const {
    std::lock_guard guard(lock_);
    return snap_;
}

std::vector<std::string> Engine::takeOutbox() {
    std::lock_guard guard(lock_);
    std::vector<std::string> taken;
    // Swapping under the lock empties the outbox and takes its lines in one step, so a line is
    // handed out once and one sent meanwhile waits for the next call.
    taken.swap(outbox_);
    return taken;
}

bool Engine::paused() const {
    std::lock_guard guard(lock_);
    return paused_;
}

bool Engine::fastStat() const {
    std::lock_guard guard(lock_);
    return fastStat_;
}

void Engine::pauseFor(double seconds) {
    const double until = config_.clock.steadyNow() + seconds;
    std::unique_lock wait(sleepMutex_);
    // Any notification wakes the wait, but only a cleared `running_` or the deadline ends the
    // loop. Pausing 2 s from 10 sets the deadline at 12; a `send` at 11 wakes it, and it waits
    // again until 12.
    while (running_ && config_.clock.steadyNow() < until) {
        config_.clock.waitUntil(sleepWake_, wait, until);
    }
}

void Engine::logLine(const std::string& message) const {
    config_.log(message);
}

}  // namespace nuvro::link
