#pragma once

#include "link/serial_port.h"
#include "testing/fake_clock.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::testing {

/// A scripted device behind the port interface, living on a fake clock. It records everything
/// the host does (with the clock's time) and answers the way its script says. Replies become
/// readable at their due time; a read with nothing due waits on the clock until its timeout or
/// the next reply, so a whole session runs in milliseconds on an auto-advancing clock. A wake,
/// a line injected or a script set meanwhile ends a read stopped at the clock's hold at the
/// hold's time (or makes it wait on for what is now next).
///
/// Thread safety: all members may be called from any thread (the session thread and the test).
class FakeDevice {
public:
    struct Event {
        double at;
        std::string port;
        std::string what;  // "open", "close", "reset", or the line written
    };

    /// One read the host asked for: when, on which port, and its time-out.
    struct Read {
        double at;
        std::string port;
        int timeoutMs;
    };

    struct Script {
        /// Seconds after the port opens at which "hi" goes out (once a greeting arrived); absent:
        /// never answers at all.
        std::optional<double> helloAfter = 0.05;
        std::string hiLine = R"({"t":"hi","fw":"1.2","bat":1,"icons":"00"})";
        /// The device goes silent from this time on (absent: never).
        std::optional<double> silentFrom;
        /// The port breaks (unplug) at this time: reads fail with io(ENXIO).
        std::optional<double> unplugAt;
        /// From this time on the device takes no more bytes: a write waits its 2 s and fails
        /// with a timeout, as a real port's does.
        std::optional<double> writesStuckFrom;
    };

    explicit FakeDevice(FakeClock& clock) : clock_(clock) {}

    void setScript(const std::string& port, Script script);
    /// Makes opening `port` fail with `err`.
    void failOpen(const std::string& port, int err);
    /// Queues a line from the device, readable from `at` on.
    void inject(const std::string& line, double at);
    /// Queues bytes from the device exactly as given (no line feed added), readable from `at` on:
    /// partial lines, runaway lines, binary noise.
    void injectBytes(const std::string& bytes, double at);

    std::unique_ptr<link::DevicePort> makePort(const std::string& path);

    std::vector<Event> events() const;
    std::vector<Read> reads() const;
    /// The lines written, in order (optionally only on one port).
    std::vector<std::string> lines() const;
    /// Times at which `what` happened (a line written, "open", "reset", ...).
    std::vector<double> timesOf(const std::string& what) const;

private:
    friend class FakePort;
    struct PortState {
        Script script;
        std::optional<int> openError;
        double openedAt = 0;
        bool greeted = false;
        bool answered = false;
    };
    struct Pending {
        double due;
        std::string line;
        bool raw = false;  // sent as it is, without a line feed
    };

    void record(const std::string& port, const std::string& what);
    void queue(Pending item);  // needs mutex_
    void wakeReaders();        // after a change a waiting read must see; without mutex_
    void onWrite(const std::string& port, const std::string& line);

    FakeClock& clock_;
    mutable std::mutex mutex_;
    std::map<std::string, PortState> ports_;
    std::condition_variable readable_;  // with mutex_: input, or a wake
    std::deque<Pending> pending_;
    std::vector<Event> events_;
    std::vector<Read> reads_;
};

}  // namespace nuvro::testing
