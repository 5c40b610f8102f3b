// The serial port against a real pseudo-terminal, and its error paths through injected calls.
#include "link/serial_port.h"

#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>

namespace nuvro::link {
namespace {

// A pseudo-terminal pair: the test plays the device on the controller side.
struct Pty {
    int controller = -1;
    std::string path;

    Pty() {
        int follower = -1;
        char name[256];
        EXPECT_EQ(openpty(&controller, &follower, name, nullptr, nullptr), 0);
        ::close(follower);  // the port opens its own descriptor by path
        path = name;
    }
    ~Pty() {
        if (controller >= 0) {
            ::close(controller);
        }
    }
    void hangUp() {
        ::close(controller);
        // Marks the descriptor as closed, so the destructor does not close it again; by then the
        // number could belong to another open file.
        controller = -1;
    }
    std::string readAll() {
        std::string out;
        char buf[4096];
        for (;;) {
            struct pollfd p {
                controller, POLLIN, 0
            };
            // Reads until 200 ms pass without input, because a line may arrive in several pieces.
            // A call therefore takes at least that long unless the read fails.
            if (::poll(&p, 1, 200) <= 0) {
                return out;
            }
            const ssize_t n = ::read(controller, buf, sizeof buf);
            if (n <= 0) {
                return out;
            }
            out.append(buf, static_cast<size_t>(n));
        }
    }
};

TEST(SerialPort, WritesWholeLinesAndReadsWhatTheDeviceSends) {
    Pty pty;
    SerialPort port(pty.path);
    ASSERT_FALSE(port.openPort());
    ASSERT_GE(port.fd(), 0);
    ASSERT_FALSE(port.writeLine(R"({"t":"ping"})"));
    EXPECT_EQ(pty.readAll(), "{\"t\":\"ping\"}\n");  // raw mode: no CR added, nothing echoed

    // The line is 12 characters and its line feed makes 13.
    ASSERT_EQ(::write(pty.controller, "{\"t\":\"pong\"}\n", 13), 13);
    auto chunk = port.readChunk(1000);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(*chunk, "{\"t\":\"pong\"}\n");

    // A time-out without input is a success with an empty chunk; errors are kept for a port that
    // is broken or closed.
    auto quiet = port.readChunk(20);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(*quiet, "");
}

TEST(SerialPort, HangUpIsTheDeviceGoingAway) {
    Pty pty;
    SerialPort port(pty.path);
    ASSERT_FALSE(port.openPort());
    pty.hangUp();
    auto chunk = port.readChunk(1000);
    ASSERT_FALSE(chunk);
    // A pseudo-terminal reports the hang-up as POLLHUP, or as a read error of its own.
    EXPECT_EQ(chunk.error().kind, SerialError::Kind::io);
}

TEST(SerialPort, ClosedPortFailsWithoutTouchingTheSystem) {
    SerialPort port("/nonexistent/port");
    // EBADF, where an attempt to open this path would give ENOENT, shows that a read on a closed
    // port does not open it.
    EXPECT_EQ(port.readChunk(10).error(), SerialError::io(EBADF));
    EXPECT_EQ(port.writeLine("x"), SerialError::io(EBADF));
    port.pulseReset();  // returns at once
    port.closePort();
    EXPECT_EQ(port.fd(), -1);
}

TEST(SerialPort, OpenFailureCarriesErrno) {
    SerialPort port("/nonexistent/port");
    auto error = port.openPort();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, SerialError::openFailed(ENOENT));
    EXPECT_EQ(error->text(), "open(" + std::to_string(ENOENT) + ")");
}

TEST(SerialPort, ErrorTexts) {
    EXPECT_EQ(SerialError::openFailed(13).text(), "open(13)");
    EXPECT_EQ(SerialError::io(6).text(), "io(6)");
    EXPECT_EQ(SerialError::timedOut().text(), "timeout");
}

// Scripted system calls: each read/write/poll takes the next scripted outcome.
class ScriptedCalls final : public SysCalls {
public:
    // One scripted answer: the return value, the errno to leave behind, the events for a poll and
    // the bytes for a read. A read's result must equal the length of its data, since the two are
    // not matched up.
    struct Outcome {
        ssize_t result;
        int err = 0;
        short revents = 0;
        std::string data;
    };
    // One wait the port asked for: how many descriptors, its time-out, and whether the port's
    // wake pipe was ready.
    struct PollCall {
        nfds_t count;
        int timeoutMs;
        bool woken;
    };
    // An empty poll queue means a quiet wait and an empty write queue a full port. Reads have no
    // such fallback, so each scripted POLLIN needs a read outcome beside it.
    std::deque<Outcome> polls, reads, writes;
    std::vector<PollCall> pollCalls;
    std::string written;
    std::vector<std::pair<int, bool>> modem;
    testing::FakeClock* clock = nullptr;
    double writeCost = 0;         // seconds each accepted write takes
    double wallJumpEachWait = 0;  // the wall clock is set by this much during every wait

    // No real descriptor stands behind this number; poll hands only those after the first to the
    // system.
    int open(const char*, int) override { return 7; }
    int close(int) override { return 0; }
    int poll(struct pollfd* fds, nfds_t count, int timeoutMs) override {
        // The descriptors after the port's are its real wake pipe, so they answer for themselves.
        const int woken = count > 1 ? ::poll(fds + 1, count - 1, 0) : 0;
        pollCalls.push_back({count, timeoutMs, woken > 0});
        if (polls.empty()) {
            if (woken > 0) {
                return woken;
            }
            // Moving the clock by the whole time-out lets a loop that waits for a deadline reach
            // it. Without a clock the wait returns at once and no time passes.
            if (clock != nullptr) {
                clock->advance(timeoutMs / 1000.0);
                clock->jumpWall(wallJumpEachWait);
            }
            return 0;
        }
        Outcome o = polls.front();
        polls.pop_front();
        fds[0].revents = o.revents;
        // Set after the real poll above, which could change errno itself.
        errno = o.err;
        // The system's poll returns how many descriptors are ready, so a ready wake pipe is added
        // to the port's own. A failure must stay as it is: -1 plus 1 would look like a time-out.
        return o.result < 0 ? static_cast<int>(o.result) : static_cast<int>(o.result) + woken;
    }
    ssize_t read(int, void* buffer, size_t size) override {
        Outcome o = reads.front();
        reads.pop_front();
        errno = o.err;
        if (o.result > 0) {
            std::memcpy(buffer, o.data.data(), std::min(size, o.data.size()));
        }
        return o.result;
    }
    ssize_t write(int, const void* buffer, size_t size) override {
        if (writes.empty()) {
            errno = EAGAIN;
            return -1;
        }
        Outcome o = writes.front();
        writes.pop_front();
        errno = o.err;
        if (o.result > 0 && clock != nullptr) {
            clock->advance(writeCost);
        }
        if (o.result > 0) {
            // Capped at what was offered, so a script can say 100 for "take all the rest".
            const size_t n = std::min(size, static_cast<size_t>(o.result));
            written.append(static_cast<const char*>(buffer), n);
            return static_cast<ssize_t>(n);
        }
        return o.result;
    }
    int tcgetattr(int, struct termios*) override { return 0; }
    int tcsetattr(int, int, const struct termios*) override { return 0; }
    int tcflush(int, int) override { return 0; }
    int setModemBits(int, int bits, bool on) override {
        modem.emplace_back(bits, on);
        return 0;
    }
};

TEST(SerialPort, ReadOutcomes) {
    struct Case {
        const char* name;
        ScriptedCalls::Outcome poll;
        std::optional<ScriptedCalls::Outcome> read;
        std::optional<SerialError> error;
        std::string bytes;
    };
    // An interrupted call and a read that would block are quiet reads, not errors. Input wins over
    // a hang-up reported with it, so the last bytes are not lost, and an end of file counts as the
    // device going away, with the same ENXIO as a hang-up.
    const Case cases[] = {
        {"interrupted wait", {-1, EINTR}, {}, {}, ""},
        {"failed wait", {-1, EIO}, {}, SerialError::io(EIO), ""},
        {"quiet", {0}, {}, {}, ""},
        {"hang-up without input", {1, 0, POLLHUP}, {}, SerialError::io(ENXIO), ""},
        {"error event", {1, 0, POLLERR}, {}, SerialError::io(ENXIO), ""},
        {"invalid descriptor", {1, 0, POLLNVAL}, {}, SerialError::io(ENXIO), ""},
        {"hang-up with input still reads", {1, 0, POLLIN | POLLHUP}, {{3, 0, 0, "abc"}}, {}, "abc"},
        {"end of file", {1, 0, POLLIN}, {{0}}, SerialError::io(ENXIO), ""},
        {"read would block", {1, 0, POLLIN}, {{-1, EAGAIN}}, {}, ""},
        {"read interrupted", {1, 0, POLLIN}, {{-1, EINTR}}, {}, ""},
        {"read fails", {1, 0, POLLIN}, {{-1, EIO}}, SerialError::io(EIO), ""},
    };
    for (const Case& c : cases) {
        ScriptedCalls calls;
        calls.polls.push_back(c.poll);
        if (c.read) {
            calls.reads.push_back(*c.read);
        }
        testing::FakeClock clock;
        SerialPort port("/dev/fake", calls, clock);
        ASSERT_FALSE(port.openPort());
        auto result = port.readChunk(150);
        if (c.error) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(*result, c.bytes) << c.name;
        }
    }
}

TEST(SerialPort, AReadWaitsOnThePortAndItsWakeAndOneWokenReadTakesEveryWake) {
    ScriptedCalls calls;
    testing::FakeClock clock;
    SerialPort port("/dev/fake", calls, clock);
    ASSERT_FALSE(port.openPort());

    // Nothing is scripted and no clock is attached, so this returns at once; the 8001 is checked
    // only as the value handed to poll.
    ASSERT_TRUE(port.readChunk(8001));
    ASSERT_EQ(calls.pollCalls.size(), 1u);
    EXPECT_EQ(calls.pollCalls[0].count, 2u);
    EXPECT_EQ(calls.pollCalls[0].timeoutMs, 8001);
    EXPECT_FALSE(calls.pollCalls[0].woken);

    // Woken twice while busy: the next read ends at once, and the one after waits again.
    port.wake();
    port.wake();
    auto woken = port.readChunk(8001);
    ASSERT_TRUE(woken);
    EXPECT_EQ(*woken, "");
    // The woken read must have emptied the pipe of both wakes, or this poll would find it ready
    // again.
    ASSERT_TRUE(port.readChunk(8001));
    ASSERT_EQ(calls.pollCalls.size(), 3u);
    EXPECT_TRUE(calls.pollCalls[1].woken);
    EXPECT_FALSE(calls.pollCalls[2].woken);

    // Input that comes with a wake is read all the same.
    calls.polls.push_back({1, 0, POLLIN});
    calls.reads.push_back({4, 0, 0, "pong"});
    // Poll now returns 2, one for the port and one for the pipe. The read has to drain the pipe
    // and still return the bytes, as the quiet poll afterwards shows.
    port.wake();
    auto both = port.readChunk(8001);
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, "pong");
    ASSERT_TRUE(port.readChunk(8001));
    EXPECT_FALSE(calls.pollCalls.back().woken);
}

TEST(SerialPort, AWakeFromAnotherThreadEndsALongRead) {
    Pty pty;
    SerialPort port(pty.path);
    ASSERT_FALSE(port.openPort());
    // The wake may come before or after this thread starts to wait. Both must end the read, as a
    // wake stays in the pipe until it is taken.
    auto read = std::async(std::launch::async, [&port] { return port.readChunk(600'000); });
    port.wake();
    // A bound against a hang only: the read asked for ten minutes.
    ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto chunk = read.get();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(*chunk, "");

    // The port still reads what the device sends.
    ASSERT_EQ(::write(pty.controller, "{\"t\":\"pong\"}\n", 13), 13);
    auto pong = port.readChunk(60'000);
    ASSERT_TRUE(pong);
    EXPECT_EQ(*pong, "{\"t\":\"pong\"}\n");
}

TEST(SerialPort, ShortWritesAndInterruptionsStillWriteTheWholeLine) {
    ScriptedCalls calls;
    // The line has 13 bytes. Three go out first, then an interruption, a write of nothing and a
    // full port must each lead to another try from the fourth byte on, and the last write takes
    // the remaining 10.
    calls.writes = {{3}, {-1, EINTR}, {0}, {-1, EAGAIN}, {100}};
    testing::FakeClock clock;
    SerialPort port("/dev/fake", calls, clock);
    ASSERT_FALSE(port.openPort());
    EXPECT_FALSE(port.writeLine(R"({"t":"ping"})"));
    EXPECT_EQ(calls.written, "{\"t\":\"ping\"}\n");
}

TEST(SerialPort, APortThatTakesNothingTimesOutAfterTwoSeconds) {
    ScriptedCalls calls;  // every write: EAGAIN; every writable wait: 50 ms on the clock
    testing::FakeClock clock;
    calls.clock = &clock;
    SerialPort port("/dev/fake", calls, clock);
    ASSERT_FALSE(port.openPort());
    const double start = clock.now();
    EXPECT_EQ(port.writeLine("x"), SerialError::timedOut());
    EXPECT_GT(clock.now() - start, 2.0);
    // Time moves in steps of 50 ms, so the limit is noticed up to about one step late; the upper
    // bound leaves room for that.
    EXPECT_LT(clock.now() - start, 2.1);
}

TEST(SerialPort, TheWriteDeadlineIgnoresWallClockJumps) {
    // With a deadline on the wall clock, the jump forward would end the write at the first wait,
    // and the jump back would keep moving the end out of reach. The time is therefore measured
    // with steadyNow here.
    for (const double jump : {3600.0, -3600.0}) {
        SCOPED_TRACE(jump);
        ScriptedCalls calls;
        testing::FakeClock clock;
        calls.clock = &clock;
        calls.wallJumpEachWait = jump;
        SerialPort port("/dev/fake", calls, clock);
        ASSERT_FALSE(port.openPort());
        const double start = clock.steadyNow();
        EXPECT_EQ(port.writeLine("x"), SerialError::timedOut());
        EXPECT_GT(clock.steadyNow() - start, 2.0);
        EXPECT_LT(clock.steadyNow() - start, 2.1);
    }
}

TEST(SerialPort, ASlowButSteadyPortNeverTimesOut) {
    ScriptedCalls calls;
    testing::FakeClock clock;
    calls.clock = &clock;
    calls.writeCost = 1.0;  // one byte a second: five seconds for the line
    // Four characters and the line feed take five writes of one byte, 5 s in all. That is past the
    // 2 s limit, so the line gets through only if the limit counts from the last progress, not
    // from the start of the line.
    for (int i = 0; i < 5; ++i) {
        calls.writes.push_back({1});
    }
    SerialPort port("/dev/fake", calls, clock);
    ASSERT_FALSE(port.openPort());
    EXPECT_FALSE(port.writeLine("abcd"));
    EXPECT_EQ(calls.written, "abcd\n");
}

TEST(SerialPort, OpenClearsRtsThenDtrAndResetPulsesInOrder) {
    ScriptedCalls calls;
    // Auto-advance makes the pulse's sleeps pass at once but still count on the clock, so the
    // restart can be checked to take 0.4 s in all.
    testing::FakeClock clock(1000, testing::FakeClock::Mode::autoAdvance);
    SerialPort port("/dev/fake", calls, clock);
    ASSERT_FALSE(port.openPort());
    port.pulseReset();
    const std::vector<std::pair<int, bool>> expected = {
        {TIOCM_RTS, false}, {TIOCM_DTR, false},                      // open
        {TIOCM_DTR, false}, {TIOCM_RTS, true},  {TIOCM_RTS, false},  // restart
    };
    EXPECT_EQ(calls.modem, expected);
    EXPECT_DOUBLE_EQ(clock.now(), 1000.4);
}

TEST(PortDiscovery, ListsMatchingNamesInCodePointOrder) {
    testing::TempDir dir;
    // The higher number is created first, so the order of creation would not give the expected
    // result. Ordinary files will do, as the listing goes by name, and the "tty." entry must fall
    // out because its prefix differs.
    for (const char* name : {"cu.usbmodem2101", "cu.usbmodem1101", "tty.usbmodem1101"}) {
        testing::writeFile(dir / name, "");
    }
    const auto found = listPortCandidates(dir.path(), "cu.usbmodem");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (dir / "cu.usbmodem1101").string());
    EXPECT_EQ(found[1], (dir / "cu.usbmodem2101").string());
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(listPortCandidates(dir / "missing", "cu.usbmodem").empty());
}

TEST(PortDiscovery, EnvironmentOverrideIsUsedAsGivenUnlessEmpty) {
    ::setenv("NUVRO_PORT", "/no/such/port", 1);
    // The path does not exist, which shows that the override is returned without a look at the
    // file system.
    EXPECT_EQ(discoverPorts(), std::vector<std::string>{"/no/such/port"});
    ::setenv("NUVRO_PORT", "", 1);
    // An empty value counts as not set, so this searches the real machine. What it finds varies,
    // and with no device attached the loop has nothing to check. The variable belongs to the whole
    // process, so it is removed afterwards for the sake of later tests.
    for (const auto& path : discoverPorts()) {
        EXPECT_TRUE(path.starts_with("/dev/ttyACM")) << path;
    }
    ::unsetenv("NUVRO_PORT");
}

}  // namespace
}  // namespace nuvro::link
