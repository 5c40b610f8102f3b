/*
 * Runs the USB session thread: it finds a port, opens it, greets the device and repeats passes
 * until one gives a reason to end. A pass sleeps in the port's read until the next deadline,
 * handles the lines that arrived, asks the watchdog, then writes what is due and lastly what the
 * engine queued. endSession closes the port and chooses between a plain retry, a device restart
 * and a long wait. Session holds what one connection knows, while the port choice, failure counts
 * and icon memory carry over to the next. Listener calls are posted to the main executor rather
 * than made from this thread.
 */
#include "link/engine.h"
#include "link/install_paths.h"
#include "link/session.h"
#include "model/receive.h"
#include "model/wire.h"
#include "support/posix_compat.h"

#include <cerrno>
#include <optional>
#include <string>
#include <variant>

namespace nuvro::link {

namespace {

constexpr const char* kLongMessage =
    "NUVRO is not answering over USB. Unplug NUVRO and plug it back in - NUVRO Link carries on "
    "by itself.";

// Why a session ended. `none`: the engine is stopping.
struct EndReason {
    enum class Kind { none, paused, watchdog, link };
    Kind kind = Kind::none;
    std::string text;
    bool ioFailure = false;  // an open or io error: unplugged or broken, never counted

    // A write time-out leaves ioFailure false, so it counts towards a restart just as a silent
    // device does; io(6) gives "link dropped: io(6)" and is not counted.
    static EndReason link(const SerialError& error) {
        return {Kind::link, "link dropped: " + error.text(),
                error.kind != SerialError::Kind::timeout};
    }
};

}  // namespace

/// The session thread's state and steps. Loop state lives across sessions; `Session` is reset
/// each time a port opens. Every interval is measured on the clock's steady time; the wall clock
/// only gives what the device is told (its "time" line) and the times the device record holds.
class SessionRunner {
public:
    explicit SessionRunner(Engine& engine) : e_(engine), cfg_(engine.config_) {}

    void run();

private:
    // Times in a session are steady times.
    struct Session {
        model::LineFramer framer;
        double connectedAt = 0;
        bool answered = false;
        // Starts at 1 because attempt writes the first greeting before the first pass.
        int greetingsSent = 1;
        double lastGreeting = 0;
        double lastHeard = 0;
        double lastPing = support::kNeverHappened;
        double lastTime = support::kNeverHappened;
        double lastStatus = support::kNeverHappened;
        double lastIconCheck = support::kNeverHappened;
        PushMemory push;
        DeviceTextLimiter textLog;
        // Greetings have a limit of their own, so they never take room from the text lines.
        DeviceTextLimiter greetingLog;
    };

    void attempt();
    std::optional<EndReason> pass(DevicePort& port, Session& s);
    void handleLine(const std::string& line, Session& s, double now, double wallNow);
    std::optional<EndReason> drainOutbox(DevicePort& port, Session& s, double now);
    void endSession(DevicePort& port, const Session& s, const EndReason& reason);
    void log(const std::string& message) const { cfg_.log(message); }
    // The posted call owns `fn` but only refers to the listener, which must therefore still exist
    // when the call runs.
    void post(std::function<void(EngineListener&)> fn) const {
        EngineListener& listener = cfg_.listener;
        cfg_.main.post([&listener, fn = std::move(fn)] { fn(listener); });
    }

    Engine& e_;
    EngineConfig& cfg_;
    // Grows without limit and is reduced modulo the number of ports at use. It moves on after a
    // failed open, or after a counted failure in which the device never answered.
    size_t portIndex_ = 0;
    // Counted failures since the last restart attempt or the last session that got a "hi".
    int failures_ = 0;
    // Restart attempts since a device last answered; from 2 on, endSession stops restarting and
    // waits longer.
    int restarts_ = 0;
    double lastLongMessage_ = support::kNeverHappened;
    bool permissionHintLogged_ = false;
    IconMemory icons_;
};

void Engine::sessionLoop() {
    support::nameThisThread("NUVRO USB");
    SessionRunner(*this).run();
}

void SessionRunner::run() {
    log(std::string(kLinkTitle) + " " + cfg_.appVersion + " started");
    icons_.sent.clear();
    while (e_.running_) {
        attempt();
    }
    log(std::string(kLinkTitle) + " stopped");
}

void SessionRunner::attempt() {
    const bool paused = e_.paused();
    const std::vector<std::string> ports = cfg_.discover();
    if (paused || ports.empty()) {
        post([](EngineListener& l) { l.clearDevice(); });
        e_.pauseFor(2);
        return;
    }
    // With two ports, index 3 picks the second. The list was checked for being empty above, so the
    // modulo never divides by zero.
    const std::string& path = ports[portIndex_ % ports.size()];
    std::unique_ptr<DevicePort> port = cfg_.makePort(path);
    if (auto error = port->openPort()) {
        log("cannot open " + path + ": " + error->text());
#if !defined(__APPLE__)
        if (error->code == EACCES && !permissionHintLogged_) {
            permissionHintLogged_ = true;
            log("to let NUVRO Link use " + path + ", either install its udev rule as " +
                kInstalledUdevRule +
                " (the package and `make install` do) and plug NUVRO in again, or run `sudo "
                "usermod -aG dialout $USER` and log in again");
        }
#endif
        e_.pauseFor(4);
        port->closePort();
        ++portIndex_;
        return;
    }

    log("connected to " + path);
    // The path is captured by value, since the posted call may run after `ports` is gone.
    post([path](EngineListener& l) { l.updateDevice(DeviceEdit::opened(path)); });
    Session s;
    const double now = cfg_.clock.steadyNow();
    // Silence and repeat greetings are both timed from connecting: without an answer, greetings
    // follow just after 3, 6 and 9 s, and the session ends just after 14 s.
    s.connectedAt = s.lastGreeting = s.lastHeard = now;
    // Icon checks stay off until this connection's own "hi" tells the icon states.
    icons_.states.reset();

    std::optional<EndReason> reason;
    if (auto error = port->writeLine(model::greetingLine(cfg_.appVersion))) {
        reason = EndReason::link(*error);
    }
    // From here on the engine wakes this port when it has work for the device; work queued
    // before waits for the first pass, whose read ends `kFirstLinesWait` after connecting.
    e_.setOpenPort(port.get());
    while (!reason) {
        reason = pass(*port, s);
    }
    // Must come before endSession closes the port, because `wake` may be called only while the
    // port is open and alive.
    e_.setOpenPort(nullptr);
    endSession(*port, s, *reason);
}

std::optional<EndReason> SessionRunner::pass(DevicePort& port, Session& s) {
    if (e_.paused()) {
        return EndReason{EndReason::Kind::paused, "paused"};
    }
    // Sleeps until the next deadline; input, and the engine's wakes (queued lines, a new
    // snapshot, pause, stop), end the wait sooner.
    const ScheduleInput schedule{
        .watchdog = {s.answered, s.connectedAt, s.lastGreeting, s.greetingsSent, s.lastHeard},
        .lastPing = s.lastPing,
        .lastTime = s.lastTime,
        .lastStatus = s.lastStatus,
        .lastIconCheck = s.lastIconCheck,
        .lastPush = s.push.lastPush,
        .fastStatus = e_.fastStat(),
        .iconStates = icons_.states.has_value(),
    };
    auto chunk = port.readChunk(nextWakeMs(schedule, cfg_.clock.steadyNow()));
    if (!chunk) {
        return EndReason::link(chunk.error());
    }
    // After the read, which may have slept for seconds.
    const double now = cfg_.clock.steadyNow();
    const double wallNow = cfg_.clock.now();
    // Lines are handled before the watchdog is asked, so a "hi" read at 14.1 s still saves the
    // session. Its resets also let the time and usage lines go out in this same pass.
    for (const std::string& line : s.framer.feed(*chunk)) {
        handleLine(line, s, now, wallNow);
    }

    // Answer watchdog.
    for (;;) {
        const WatchdogVerdict verdict = watchdog(
            {s.answered, s.connectedAt, s.lastGreeting, s.greetingsSent, s.lastHeard}, now);
        if (verdict == WatchdogVerdict::greetAgain) {
            if (auto error = port.writeLine(model::kPlainGreeting)) {
                return EndReason::link(*error);
            }
            s.lastGreeting = now;
            ++s.greetingsSent;
            continue;
        }
        if (verdict == WatchdogVerdict::noAnswer) {
            return EndReason{EndReason::Kind::watchdog, "NUVRO did not answer after connecting"};
        }
        if (verdict == WatchdogVerdict::stoppedAnswering) {
            return EndReason{EndReason::Kind::watchdog, "NUVRO stopped answering"};
        }
        break;
    }

    if (now - s.lastTime > kTimeEvery) {
        if (auto error = port.writeLine(model::timeLine(wallNow, model::localUTCOffset(wallNow)))) {
            return EndReason::link(*error);
        }
        // Marked only after the write succeeded, and with the pass's own `now`.
        s.lastTime = now;
    }

    for (const PushLine& push : usagePush(e_.snapshot(), s.push, now)) {
        if (auto error = port.writeLine(push.line)) {
            return EndReason::link(*error);
        }
        if (push.log) {
            log("sent " + push.line);
        }
    }

    if (now - s.lastPing > kPingEvery) {
        if (auto error = port.writeLine(model::kPingLine)) {
            return EndReason::link(*error);
        }
        s.lastPing = now;
    }

    if (s.answered) {
        const double every = e_.fastStat() ? kFastStatusEvery : kStatusEvery;
        if (now - s.lastStatus > every) {
            if (auto error = port.writeLine(model::kStatRequestLine)) {
                return EndReason::link(*error);
            }
            s.lastStatus = now;
        }
        if (icons_.states && now - s.lastIconCheck > kIconCheckEvery) {
            if (cfg_.iconPass != nullptr) {
                if (auto error = cfg_.iconPass->run(port, icons_)) {
                    return EndReason::link(*error);
                }
            }
            // Set even without an icon pass. Otherwise the check would stay overdue, nextWakeMs
            // would return 0 each time and the loop would spin.
            s.lastIconCheck = now;
        }
    }

    if (auto ended = drainOutbox(port, s, now)) {
        return ended;
    }
    // Tested after the outbox is drained, so lines queued before the stop are still written.
    if (!e_.running_) {
        return EndReason{};
    }
    return std::nullopt;
}

void SessionRunner::handleLine(const std::string& line, Session& s, double now, double wallNow) {
    // Any line counts as a sign of life, even one of no known kind, but only a "hi" sets
    // `answered`.
    s.lastHeard = now;
    const model::DeviceEvent event = model::classifyLine(line);
    if (const auto* hi = std::get_if<model::HelloEvent>(&event)) {
        if (hi->icons) {
            icons_.states = *hi->icons;
            s.lastIconCheck = support::kNeverHappened;
        }
        // The device may have restarted and lost what it was told, so the usage lines, time and
        // status request all become due again. The ping keeps its schedule.
        s.push.forget();
        s.lastTime = support::kNeverHappened;
        s.lastStatus = support::kNeverHappened;
        // Only the first "hi" of a session clears the counts; they cannot grow again before the
        // session ends.
        if (!s.answered) {
            failures_ = 0;
            restarts_ = 0;
        }
        s.answered = true;
        const DeviceEdit edit = DeviceEdit::hello(hi->firmware, hi->hasBattery, wallNow);
        post([edit](EngineListener& l) { l.updateDevice(edit); });
        // A device repeating "hi" must not rotate the whole log away.
        if (s.greetingLog.admit(now)) {
            log(model::deviceHelloLogMessage(line));
        }
    } else if (const auto* st = std::get_if<model::StatusEvent>(&event)) {
        DeviceEdit edit = DeviceEdit::status(st->reply, wallNow);
        post([edit = std::move(edit)](EngineListener& l) { l.updateDevice(edit); });
    } else if (std::holds_alternative<model::PongEvent>(event)) {
        const DeviceEdit edit = DeviceEdit::pong(wallNow);
        post([edit](EngineListener& l) { l.updateDevice(edit); });
    } else if (const auto* text = std::get_if<model::TextLine>(&event)) {
        if (s.textLog.admit(now)) {
            log(model::deviceTextLogMessage(text->text));
        }
    }
}

std::optional<EndReason> SessionRunner::drainOutbox(DevicePort& port, Session& s, double now) {
    for (const std::string& item : e_.takeOutbox()) {
        // Handled here and not written to the device. Icon checks come before the outbox in a
        // pass, so the cleared time takes effect in the next one, which nextWakeMs then starts
        // without waiting. Absent states stay absent, so checks still wait for a "hi".
        if (item == model::kIconsDirective) {
            icons_.sent.clear();
            if (icons_.states) {
                icons_.states = "00";
            }
            s.lastIconCheck = support::kNeverHappened;
            continue;
        }
        if (item == model::kResetDirective) {
            log("restarting NUVRO (same as unplugging it)");
            port.pulseReset();
            continue;
        }
        if (auto error = port.writeLine(item)) {
            return EndReason::link(*error);  // the rest of the batch is dropped
        }
        // Items that start with a brace go out unlogged. Others are text commands, whose replies
        // get the larger log allowance for 60 s.
        if (!item.starts_with("{")) {
            log("> NUVRO " + item);
            s.textLog.verboseUntil = now + 60;
        }
        // A queued status request counts as the scheduled one, so the next waits a full interval.
        if (item.find("\"stat\"") != std::string::npos) {
            s.lastStatus = now;
        }
    }
    return std::nullopt;
}

void SessionRunner::endSession(DevicePort& port, const Session& s, const EndReason& reason) {
    const bool quiet =
        reason.kind == EndReason::Kind::none || reason.kind == EndReason::Kind::paused;
    if (quiet) {
        port.writeLine(model::kGoodbyeLine);  // best effort: the device may be gone already
    }
    port.closePort();
    post([](EngineListener& l) { l.updateDevice(DeviceEdit::ended()); });
    // A link error while the engine is stopping lands here too, so it is neither logged nor
    // counted.
    if (quiet || !e_.running_) {
        e_.pauseFor(1);
        return;
    }
    log(reason.text);
    // Without any answer, the 1st counted failure just retries, the 2nd and 4th restart the
    // device, and from the 5th on the loop waits 15 s more each time. An open or io error skips
    // all this and leaves the counts as they are.
    if (!reason.ioFailure) {
        ++failures_;
        // A port whose device answered is tried again; a silent one gives way to the next
        // candidate.
        if (!s.answered) {
            ++portIndex_;
        }
        if (restarts_ >= 2) {
            const double now = cfg_.clock.steadyNow();
            if (now - lastLongMessage_ > 600) {
                log(kLongMessage);
                lastLongMessage_ = now;
            }
            e_.pauseFor(15);
        } else if (failures_ >= 2) {
            log("restarting NUVRO to clear the connection (same as unplugging it)");
            // A closed port is never reopened, so the restart needs a new one. It uses the ended
            // session's path because portIndex_ may have moved on already. The attempt counts even
            // if this open fails.
            std::unique_ptr<DevicePort> resetPort = cfg_.makePort(port.path());
            if (!resetPort->openPort()) {
                resetPort->pulseReset();
                resetPort->closePort();
            }
            e_.pauseFor(4);
            ++restarts_;
            failures_ = 0;
        }
    }
    // Added to the waits above: 6 s in all after a restart attempt, 17 s once restarts are used
    // up.
    e_.pauseFor(2);
}

}  // namespace nuvro::link
