/*
 * Plays the device's end of a pseudo-terminal with one thread and one poll loop. Each pass of
 * run() fires the timers that are due, writes the output that is due, then sleeps until input, a
 * stop request or the next deadline. Received lines go through handleLine to the device model, and
 * its replies join a queue that is written strictly in order, so one delayed piece holds back
 * those behind it. Times are seconds since the start, and an infinite time means a timer that is
 * off. Unplugging clears the queue; plugging in again starts with fresh per-connection state.
 */
#include "sim/simulator.h"

#include "model/receive.h"
#include "sim/device.h"
#include "sim/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

namespace nuvro::sim {
namespace {

// Written by the signal handler, read by the loop (the self-pipe trick).
int gSignalPipe[2] = {-1, -1};
// Zero until a signal arrives; run() loops only while it is zero.
volatile sig_atomic_t gSignal = 0;

// The number is stored before the byte is written, so the loop finds it set once the pipe wakes
// it. errno is restored because the interrupted code may be about to test it.
void onSignal(int signal) {
    gSignal = signal;
    int saved = errno;
    [[maybe_unused]] ssize_t ignored = ::write(gSignalPipe[1], "x", 1);
    errno = saved;
}

// The pipe is made before the handlers are installed, so the handler has a real descriptor to
// write to.
bool installSignals() {
    if (::pipe(gSignalPipe) != 0) {
        return false;
    }
    // Non-blocking, so a full pipe cannot hang the handler.
    for (int fd : gSignalPipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // With no flags set, a signal makes a sleeping poll fail with EINTR, which waitAndRead treats
    // as an ordinary wake-up.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SIGHUP too: closing the terminal the simulator runs in should still remove the link.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    // A transcript reader that goes away must not kill the device.
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Infinity needs no special case: `now >= kNever` is false, and std::min prefers any real
// deadline.
constexpr double kNever = std::numeric_limits<double>::infinity();
// Before the first reply under --garbage: a short line that is not UTF-8, then a runaway line.
constexpr std::string_view kInvalidUTF8 = "\xc3\x28\xff\xfe \xa0\xa1 \xf0\x28\x8c\x28\n";
// More than kTextBacklog, so free text is skipped while most of this is waiting, yet well within
// kOutboxLimit.
constexpr std::size_t kRunawayBytes = 9000;
// Long enough for the host to read the runaway bytes before the line feed that ends them.
constexpr double kRunawayPause = 0.5;
// Bytes a host that does not read may leave waiting here; a device drops output beyond that.
constexpr std::size_t kOutboxLimit = std::size_t{64} * 1024;
// Free text is skipped while this much is still waiting, as a busy firmware would.
constexpr std::size_t kTextBacklog = 4096;
// How often an embedding's script is run, seconds.
constexpr double kScriptEvery = 1.0;

// One piece of output; written whole (possibly over several writes) before the next starts.
struct Outgoing {
    double due = 0;     // not before this time (seconds since start)
    double gap = 0;     // and not before this long after the previous piece was written
    std::string bytes;  // what goes to the port
    std::string shown;  // what the transcript says was sent; empty shows nothing
    // Bytes the port has already taken; once above zero, `due` and `gap` no longer apply.
    std::size_t written = 0;
};

// One run, from the first plug-in to the exit. The options, transcript and embedding are borrowed
// and must outlive it.
class Simulator {
public:
    Simulator(const Options& options, Transcript& transcript, const Embedding* embedding)
        : options_(options),
          transcript_(transcript),
          embedding_(embedding),
          device_(DeviceConfig{options.firmware, options.battery, options.icons}),
          start_(std::chrono::steady_clock::now()) {
        if (options.link) {
            link_ = std::make_unique<PortLink>(*options.link);
        }
    }

    int run() {
        // An embedded run installs no handlers and stops through the owner's descriptor. A script
        // time of 0 runs the script on the first pass, before any input is handled.
        if (embedding_ != nullptr) {
            stopFd_ = embedding_->stopFd;
            scriptNext_ = embedding_->script ? 0 : kNever;
        } else if (installSignals()) {
            stopFd_ = gSignalPipe[0];
        } else {
            std::perror("nuvro-sim: pipe");
            return 1;
        }
        if (!plugIn(0)) {
            return 1;
        }
        // The first tick comes one interval after the start: at a rate of 4 per second, at 0.25 s.
        if (options_.textRate) {
            textNext_ = 1.0 / *options_.textRate;
        }
        // Timers run before the flush, so text they queue can leave in the same pass.
        while (gSignal == 0 && !stopAsked_) {
            double now = elapsed();
            if (now >= deadline(options_.exitAfter)) {
                transcript_.write(Direction::event, "exiting (--exit-after)");
                break;
            }
            if (!runTimers(now)) {
                return 1;
            }
            flushOutbox(now);
            if (!waitAndRead()) {
                return 1;
            }
        }
        if (gSignal != 0) {
            const char* name = gSignal == SIGINT   ? "SIGINT"
                               : gSignal == SIGHUP ? "SIGHUP"
                                                   : "SIGTERM";
            transcript_.write(Direction::event, std::string("exiting (") + name + ")");
        }
        return 0;
    }

private:
    // The steady clock keeps timers unaffected by changes to the wall clock.
    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    static double deadline(const std::optional<double>& seconds) {
        return seconds ? *seconds : kNever;
    }

    // The flags make each of these fire once. Any unplugging sets dropped_, so a write or read
    // failure also cancels a drop still to come.
    double dropAt() const { return dropped_ ? kNever : deadline(options_.dropAfter); }
    double stopAt() const { return stopped_ ? kNever : deadline(options_.stopAfter); }
    // No deadline while the port is closed, or an overdue tick would keep poll from sleeping.
    double textAt() const { return pty_.isOpen() && options_.textRate ? textNext_ : kNever; }

    bool answering() const { return !options_.silent && !stopped_; }

    // A new pseudo-terminal; the link follows it before its path is announced, so whoever
    // reads "port: " can open the link at once.
    bool plugIn(double now) {
        auto pty = Pty::open();
        if (!pty) {
            std::fprintf(stderr, "nuvro-sim: cannot make a pseudo-terminal: %s\n",
                         pty.error().c_str());
            return false;
        }
        pty_ = std::move(pty.value());
        if (link_) {
            if (auto linked = link_->pointTo(pty_.slavePath()); !linked) {
                std::fprintf(stderr, "nuvro-sim: cannot make the link: %s\n",
                             linked.error().c_str());
                return false;
            }
        }
        // A line cut off by the unplugging must not run into the first line of the new connection.
        framer_ = model::LineFramer();
        // Both are per connection: the greeting delay and the garbage happen again after each
        // replug.
        greeted_ = false;
        garbageSent_ = false;
        // The gap of the first piece counts from the plug-in.
        lastWritten_ = now;
        transcript_.plain("port: " + pty_.slavePath());
        return true;
    }

    // Used for the planned drop and for port failures alike, so --replug-after style recovery
    // through replugAfter applies to both.
    void unplug(double now) {
        pty_.close();
        if (link_) {
            link_->remove();
        }
        // The queue and its byte count must be cleared together, or the count would eat into the
        // limit for the rest of the run.
        outbox_.clear();
        outboxBytes_ = 0;
        dropped_ = true;
        if (options_.replugAfter) {
            replugAt_ = now + *options_.replugAfter;
        }
        transcript_.write(Direction::event, "unplugged");
    }

    // False only when a replug fails, which ends the run. The drop is tested before the replug, so
    // a replug delay of 0 does both in one pass.
    bool runTimers(double now) {
        if (now >= scriptNext_) {
            embedding_->script(device_, now);
            scriptNext_ = now + kScriptEvery;
        }
        if (now >= dropAt() && pty_.isOpen()) {
            unplug(now);
        }
        if (now >= replugAt_) {
            replugAt_ = kNever;
            if (!plugIn(now)) {
                return false;
            }
            transcript_.write(Direction::event, "plugged in again");
        }
        // Replies already queued still go out; handleLine just adds no more.
        if (now >= stopAt()) {
            stopped_ = true;
            transcript_.write(Direction::event, "silent from now on (--stop-after)");
        }
        if (now >= textAt()) {
            double interval = 1.0 / *options_.textRate;
            // With an interval of 0.25, a tick due at 10 and now 10.6, the loop makes ticks for
            // 10, 10.25 and 10.5. At 12 the lag is over a second, so the schedule restarts there
            // with a single tick.
            if (now - textNext_ > 1.0) {
                textNext_ = now;  // fell far behind (unplugged, stopped in a debugger): no burst
            }
            while (textNext_ <= now) {
                textNext_ += interval;
                // The number goes up even when the text is skipped, so the host can see from the
                // gap that ticks were lost.
                std::string text = "[dbg] tick " + std::to_string(++ticks_);
                if (outboxBytes_ < kTextBacklog) {
                    queue(Outgoing{now, 0, text + "\n", text});
                }
            }
        }
        return true;
    }

    // A piece is taken whole or dropped whole, so the host never gets part of a line from here.
    // With 65,000 bytes waiting, 536 more just fit and 537 do not.
    void queue(Outgoing out) {
        if (outboxBytes_ + out.bytes.size() > kOutboxLimit) {
            transcript_.write(Direction::event,
                              "output dropped (the host is not reading): " + out.shown);
            return;
        }
        outboxBytes_ += out.bytes.size();
        outbox_.push_back(std::move(out));
    }

    // When the first waiting piece may be written, or kNever when nothing waits.
    double outboxDue() const {
        if (outbox_.empty()) {
            return kNever;
        }
        // A piece already begun is due at once. Otherwise both limits hold: due at 2.0 with a gap
        // of 0.5 after a write at 2.0 gives 2.5.
        const Outgoing& head = outbox_.front();
        return head.written > 0 ? 0 : std::max(head.due, lastWritten_ + head.gap);
    }

    void flushOutbox(double now) {
        writeBlocked_ = false;
        while (pty_.isOpen() && outboxDue() <= now) {
            Outgoing& head = outbox_.front();
            ssize_t n = ::write(pty_.master(), head.bytes.data() + head.written,
                                head.bytes.size() - head.written);
            if (n < 0) {
                // EAGAIN means the port is full, so the next poll waits for POLLOUT. After EINTR
                // the flag stays false and the overdue piece makes the next poll return at once
                // for a retry.
                if (errno == EAGAIN || errno == EINTR) {
                    writeBlocked_ = errno == EAGAIN;
                    return;
                }
                transcript_.write(Direction::event,
                                  std::string("write failed: ") + std::strerror(errno));
                // This empties outbox_ and leaves `head` dangling, so nothing may touch it
                // afterwards.
                unplug(now);
                return;
            }
            // A short write is normal; the rest goes out on a later turn, and outboxBytes_ counts
            // only what is still unsent.
            head.written += static_cast<std::size_t>(n);
            outboxBytes_ -= static_cast<std::size_t>(n);
            // The transcript reports a piece only when its last byte has been written.
            if (head.written == head.bytes.size()) {
                if (!head.shown.empty()) {
                    transcript_.write(Direction::sent, head.shown);
                }
                lastWritten_ = now;
                outbox_.pop_front();
            }
        }
    }

    int pollTimeout(double now) const {
        // A blocked piece is overdue, so counting it here would make the timeout 0 and spin;
        // POLLOUT does the waking instead.
        double next = std::min({deadline(options_.exitAfter), dropAt(), replugAt_, stopAt(),
                                textAt(), scriptNext_, writeBlocked_ ? kNever : outboxDue()});
        if (next == kNever) {
            return -1;
        }
        // Rounded up, because 0.4 ms cut to 0 would make the loop spin until the deadline.
        double wait = std::ceil((next - now) * 1000.0);
        // An overdue deadline gives 0. The one-hour cap keeps the value within an int, and waking
        // early only means working out the timeout again.
        return static_cast<int>(std::clamp(wait, 0.0, 3600.0 * 1000.0));
    }

    // False only for a poll error other than EINTR. POLLOUT needs no handling here, since the next
    // pass of run() flushes anyway.
    bool waitAndRead() {
        // poll ignores an entry whose descriptor is -1, so a closed port still leaves the stop
        // descriptor and the timers working.
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {-1, 0, 0}};
        if (pty_.isOpen()) {
            fds[1].fd = pty_.master();
            // Under noRead, POLLIN is left out because input that stays unread would wake poll
            // again and again.
            fds[1].events =
                static_cast<short>((options_.noRead ? 0 : POLLIN) | (writeBlocked_ ? POLLOUT : 0));
        }
        int ready = ::poll(fds, 2, pollTimeout(elapsed()));
        if (ready < 0) {
            if (errno == EINTR) {
                return true;
            }
            std::perror("nuvro-sim: poll");
            return false;
        }
        // For a signal this is not needed: the byte has woken poll and run() sees gSignal.
        if (embedding_ != nullptr && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            stopAsked_ = true;
            return true;
        }
        if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            !options_.noRead) {
            readInput();
        }
        return true;
    }

    void readInput() {
        // At most 16 reads of 4096 bytes, 64 KiB, per wake-up. The loop tests isOpen() each time
        // because the flush below may unplug on a write error.
        char buffer[4096];
        // A bounded number of reads per wake-up keeps timers and output going under a flood.
        for (int i = 0; i < 16 && pty_.isOpen(); ++i) {
            ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
            if (n > 0) {
                for (const std::string& line :
                     framer_.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                    handleLine(line);
                }
                flushOutbox(elapsed());  // answer as lines arrive, not after the whole burst
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            // The slave end is held open here, so this is unexpected: stop rather than spin.
            transcript_.write(
                Direction::event,
                std::string("read failed: ") + (n == 0 ? "end of file" : std::strerror(errno)));
            unplug(elapsed());
            return;
        }
    }

    void handleLine(const std::string& line) {
        double now = elapsed();
        transcript_.write(Direction::received, line);
        // The device sees the line even when it is not to answer, so its state and the icon files
        // keep following the host.
        Reaction reaction = device_.handleLine(line);
        for (const std::string& note : reaction.notes) {
            transcript_.write(Direction::event, note);
        }
        if (options_.iconDir && reaction.iconCompleted) {
            std::string_view name = model::rawValue(*reaction.iconCompleted);
            auto written = writeIconFiles(*options_.iconDir, name,
                                          device_.icon(*reaction.iconCompleted).bitmap());
            transcript_.write(Direction::event, written ? "wrote " + *options_.iconDir + "/" +
                                                              std::string(name) + ".pgm"
                                                        : written.error());
        }
        if (options_.iconDir && reaction.iconCleared) {
            removeIconFiles(*options_.iconDir, model::rawValue(*reaction.iconCleared));
        }
        if (!answering() || reaction.replies.empty()) {
            return;
        }
        // Only the first greeting of a connection is delayed, but replies queued after it wait
        // too, as the queue keeps its order.
        double due = now;
        if (reaction.greeting && !greeted_) {
            greeted_ = true;
            if (options_.hiDelay && *options_.hiDelay > 0) {
                due = now + *options_.hiDelay;
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%g", *options_.hiDelay);
                transcript_.write(Direction::event, std::string("greeting answered in ") + seconds +
                                                        " s (--hi-delay)");
            }
        }
        // Queued ahead of the replies, so the host must get through it to reach its first answer.
        if (options_.garbage && !garbageSent_) {
            garbageSent_ = true;
            queue(Outgoing{due, 0, std::string(kInvalidUTF8), "[garbage: invalid UTF-8 bytes]"});
            queue(Outgoing{
                due, 0, std::string(kRunawayBytes, '~'),
                "[runaway: " + std::to_string(kRunawayBytes) + " bytes without a line feed]"});
            // The gap counts from the last runaway byte written, not from when this was queued.
            queue(Outgoing{due, kRunawayPause, "\n", "[line feed after a pause]"});
        }
        for (const std::string& reply : reaction.replies) {
            queue(Outgoing{due, 0, reply + "\n", reply});
        }
    }

    const Options& options_;
    Transcript& transcript_;
    const Embedding* embedding_;
    int stopFd_ = -1;
    bool stopAsked_ = false;
    double scriptNext_ = kNever;
    Device device_;
    std::chrono::steady_clock::time_point start_;
    // Declared before pty_, so it is destroyed after it: the port hangs up first and the link goes
    // next, as in unplug().
    std::unique_ptr<PortLink> link_;
    Pty pty_;
    model::LineFramer framer_;
    std::deque<Outgoing> outbox_;
    // The unsent bytes of all pieces in outbox_; queue, flushOutbox and unplug keep it in step.
    std::size_t outboxBytes_ = 0;
    bool writeBlocked_ = false;
    double lastWritten_ = 0;
    bool dropped_ = false;
    double replugAt_ = kNever;
    bool stopped_ = false;
    double textNext_ = kNever;
    long ticks_ = 0;
    bool greeted_ = false;
    bool garbageSent_ = false;
};

}  // namespace

// The simulator is a local object, so its destructor closes the port and removes the link on every
// way out of run().
int runSimulator(const Options& options, Transcript& transcript, const Embedding* embedding) {
    Simulator simulator(options, transcript, embedding);
    return simulator.run();
}

}  // namespace nuvro::sim
