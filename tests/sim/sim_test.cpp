// nuvro-sim as a host meets it: the real program on a real pseudo-terminal, reached through its
// --link path, with its transcript read from a pipe.

#include "integration/sim_process.h"
#include "model/device.h"
#include "model/receive.h"
#include "model/wire.h"
#include "sim/device.h"
#include "sim/simulator.h"
#include "sim/transcript.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nuvro {
namespace {

using model::Provider;

// The host's end of the port, opened and configured as the app opens a device port.
class HostPort {
public:
    // A constructor cannot return a result or use ASSERT, so a failed open is recorded here and
    // the test checks isOpen() before going on.
    explicit HostPort(const std::filesystem::path& path) {
        // O_NOCTTY keeps the port from becoming the test's controlling terminal. O_NONBLOCK makes
        // a read or write that cannot proceed fail with EAGAIN, which the loops below turn into a
        // wait with a deadline.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
            return;
        }
        termios attrs{};
        ::tcgetattr(fd_, &attrs);
        ::cfmakeraw(&attrs);
        // CLOCAL ignores modem control lines and CREAD enables receiving. Raw mode, set just
        // above, turns off echo, which would send the device's own lines back to it. The flush
        // that follows drops bytes queued before the host was ready.
        attrs.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd_, TCSANOW, &attrs);
        ::tcflush(fd_, TCIOFLUSH);
    }
    ~HostPort() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Writes `line` and a line feed without blocking; the number of bytes taken, or -1 with
    // errno set when none could be.
    ssize_t tryWrite(std::string_view line) {
        std::string bytes = std::string(line) + "\n";
        return ::write(fd_, bytes.data(), bytes.size());
    }

    // Repeats partial writes until the whole line is out. When the port is full it waits for room,
    // under one deadline for the entire line; a failure is recorded and the test carries on.
    void send(std::string_view line) {
        std::string bytes = std::string(line) + "\n";
        std::size_t done = 0;
        auto deadline = deadlineIn(kPatience);
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            pollfd fd{fd_, POLLOUT, 0};
            // errno is looked at first, while it still belongs to the write; poll could change it.
            if (errno != EAGAIN || ::poll(&fd, 1, millisLeft(deadline)) <= 0) {
                ADD_FAILURE() << "cannot send " << line;
                return;
            }
        }
    }

    // The next line from the device as the host understands it; absent after kPatience or at
    // a hang-up.
    std::optional<model::DeviceEvent> nextEvent() {
        // One deadline for the whole call, so bytes that never complete a line cannot stretch the
        // wait.
        auto deadline = deadlineIn(kPatience);
        // Lines already received are handed out first, without touching the port. One read may
        // bring several, such as both status replies, and each call returns one of them.
        while (lines_.empty()) {
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, millisLeft(deadline)) <= 0) {
                return std::nullopt;
            }
            char buffer[2048];
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                // The framer keeps an unfinished line until a later read brings the rest of it.
                for (std::string& line :
                     framer_.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                    lines_.push_back(std::move(line));
                }
            } else if (n == 0 || errno != EAGAIN) {
                return std::nullopt;
            }
        }
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return model::classifyLine(line);
    }

    // True once the device end is gone: a hang-up event, or a read that reports end of file
    // or an error, as an unplugged USB port does.
    bool waitHangUp() {
        auto deadline = deadlineIn(kPatience);
        while (true) {
            pollfd fd{fd_, POLLIN, 0};
            int ready = ::poll(&fd, 1, millisLeft(deadline));
            if (ready <= 0) {
                return false;
            }
            // Tested before reading, so a hang-up counts even if bytes are still waiting.
            if ((fd.revents & (POLLHUP | POLLERR)) != 0) {
                return true;
            }
            // What is read here is thrown away: it does not pass through the framer, so
            // nextEvent() will not return it later.
            char buffer[2048];
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                return true;
            }
        }
    }

private:
    int fd_ = -1;
    model::LineFramer framer_;
    // Complete lines that nextEvent() has not handed out yet.
    std::deque<std::string> lines_;
};

// A simulator started with a link in a fresh folder, and the transcript read up to its port.
struct SimFixture {
    // link() may be used here because dir is declared before sim and therefore already exists.
    explicit SimFixture(std::vector<std::string> args) : sim(withLink(std::move(args), link())) {
        // Kept as a flag because a constructor cannot use ASSERT; each test checks it before
        // opening the port.
        started = sim.waitFor("port: /dev/");
    }

    std::filesystem::path link() const { return dir / "port"; }

    static std::vector<std::string> withLink(std::vector<std::string> args,
                                             const std::filesystem::path& link) {
        args.insert(args.begin(), {"--link", link.string()});
        return args;
    }

    // Declared first so that it is destroyed last: the folder holding the link outlives the
    // simulator.
    testing::TempDir dir;
    SimProcess sim;
    bool started = false;
};

// Returns a value, so it cannot use ASSERT. It records the failure and gives back an empty event
// for the caller to compare.
model::HelloEvent helloOf(const std::optional<model::DeviceEvent>& event) {
    if (!event || !std::holds_alternative<model::HelloEvent>(*event)) {
        ADD_FAILURE() << "expected a \"hi\"";
        return {};
    }
    return std::get<model::HelloEvent>(*event);
}

TEST(Sim, AnswersBothGreetingsWithItsFirmwareBatteryAndIcons) {
    SimFixture f({"--firmware", "test-9", "--battery", "1", "--icons", "01"});
    ASSERT_TRUE(f.started);
    HostPort host(f.link());
    ASSERT_TRUE(host.isOpen());
    // Both forms go over one open port, which also shows that a second greeting is answered like
    // the first.
    for (const std::string& greeting :
         {model::greetingLine("1.2"), std::string(model::kPlainGreeting)}) {
        host.send(greeting);
        EXPECT_EQ(helloOf(host.nextEvent()), (model::HelloEvent{"test-9", true, "01"})) << greeting;
    }
}

TEST(Sim, AnswersPingAndReportsSettingsInItsStatus) {
    SimFixture f({});
    ASSERT_TRUE(f.started);
    HostPort host(f.link());
    ASSERT_TRUE(host.isOpen());

    host.send(model::kPingLine);
    auto pong = host.nextEvent();
    ASSERT_TRUE(pong);
    EXPECT_TRUE(std::holds_alternative<model::PongEvent>(*pong));

    // Neither command is answered, so the next two events must be the two status replies.
    host.send(model::brightCommand(180));
    host.send(model::soundCommand(false));
    host.send(model::kStatRequestLine);
    model::DeviceStat stat = model::defaultStat();
    // The replies come in a fixed order, first and then second, and each adds its own fields to
    // the status built so far.
    for (bool second : {false, true}) {
        auto event = host.nextEvent();
        ASSERT_TRUE(event && std::holds_alternative<model::StatusEvent>(*event));
        const auto& status = std::get<model::StatusEvent>(*event);
        EXPECT_EQ(status.second, second);
        stat = model::applyStatReply(stat, status.reply);
    }
    EXPECT_EQ(stat.bright, 180);
    EXPECT_FALSE(stat.sound);
    EXPECT_EQ(stat.board, "sim");
    EXPECT_TRUE(stat.faceDown.has_value());
}

TEST(Sim, IconPiecesBecomeAPictureUntilCleared) {
    testing::TempDir icons;
    SimFixture f({"--icon-dir", icons.path().string()});
    ASSERT_TRUE(f.started);
    HostPort host(f.link());
    ASSERT_TRUE(host.isOpen());

    std::vector<std::uint8_t> bitmap(4096);
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        // The column times four, mixed with the row: byte 65 is row 1, column 1, and gives 4 ^ 1 =
        // 5. A shift along a row or between rows therefore changes the picture.
        bitmap[i] = static_cast<std::uint8_t>((i % 64 * 4) ^ (i / 64));
    }
    for (std::size_t offset = 0; offset < bitmap.size(); offset += 384) {
        std::size_t size = std::min<std::size_t>(384, bitmap.size() - offset);
        host.send(model::iconDataLine(Provider::claude, static_cast<int>(offset),
                                      std::span(bitmap).subspan(offset, size)));
    }
    // The simulator handles lines in order, so the picture exists once the "hi" comes back.
    host.send(model::kPlainGreeting);
    EXPECT_EQ(helloOf(host.nextEvent()).icons, "10");
    EXPECT_EQ(testing::readFile(icons / "claude.pgm"),
              "P5\n64 64\n255\n" + std::string(bitmap.begin(), bitmap.end()));

    host.send(model::iconClearLine(Provider::claude));
    // Asked again for the same reason: its answer shows that the clear has been handled before the
    // file is looked for.
    host.send(model::kPlainGreeting);
    EXPECT_EQ(helloOf(host.nextEvent()).icons, "00");
    EXPECT_FALSE(std::filesystem::exists(icons / "claude.pgm"));
}

TEST(Sim, UnplugsAndComesBackOnTheSameLink) {
    SimFixture f({"--drop-after", "1", "--replug-after", "0.3"});
    ASSERT_TRUE(f.started);
    {
        // The scope closes the host's end once the hang-up is seen, so nothing of the first
        // connection is left when the device returns.
        HostPort host(f.link());
        ASSERT_TRUE(host.isOpen());
        EXPECT_TRUE(host.waitHangUp());
    }
    ASSERT_TRUE(f.sim.waitFor("plugged in again"));
    // The old descriptor stays hung up, so the port has to be opened anew, through the same link
    // path.
    HostPort host(f.link());
    ASSERT_TRUE(host.isOpen());
    host.send(model::kPlainGreeting);
    EXPECT_EQ(helloOf(host.nextEvent()).firmware, "sim-1.0");
}

TEST(Sim, SilentDeviceReadsButNeverAnswers) {
    SimFixture f({"--silent"});
    ASSERT_TRUE(f.started);
    HostPort host(f.link());
    ASSERT_TRUE(host.isOpen());
    host.send(model::kPlainGreeting);
    host.send(model::kPingLine);
    // Lines are handled in order, so once the ping appears in the transcript the greeting before
    // it has been read too. Without this wait the test could pass simply because nothing had
    // arrived yet.
    ASSERT_TRUE(f.sim.waitFor(std::string("< ") + std::string(model::kPingLine)));
    EXPECT_EQ(f.sim.stop(), 0);
    // In the transcript "<" marks a line from the host and ">" one to it, so a single answer would
    // be found here.
    EXPECT_EQ(f.sim.transcript().find(" > "), std::string::npos) << f.sim.transcript();
}

TEST(Sim, GarbageComesBeforeAGreetingTheHostCanStillRead) {
    SimFixture f({"--garbage"});
    ASSERT_TRUE(f.started);
    HostPort host(f.link());
    ASSERT_TRUE(host.isOpen());
    host.send(model::kPlainGreeting);
    std::vector<std::string> texts;
    std::optional<model::DeviceEvent> event;
    // Collects text until something else arrives. The event stays in the variable after the loop,
    // which is either the greeting checked below or empty if the wait ran out.
    while ((event = host.nextEvent()) && std::holds_alternative<model::TextLine>(*event)) {
        texts.push_back(std::get<model::TextLine>(*event).text);
    }
    ASSERT_TRUE(event);
    EXPECT_EQ(helloOf(event).firmware, "sim-1.0");
    ASSERT_FALSE(texts.empty());
    // Bytes that are not valid UTF-8 reach the host as replacement characters, so a garbled line
    // still arrives as text.
    EXPECT_NE(texts.front().find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
}

TEST(Sim, TextRateSendsFreeTextLines) {
    SimFixture f({"--text-rate", "50"});
    ASSERT_TRUE(f.started);
    HostPort host(f.link());
    ASSERT_TRUE(host.isOpen());
    // Nothing has been sent, so the line comes unasked. Only its start is compared, as the text
    // after it may vary.
    auto event = host.nextEvent();
    ASSERT_TRUE(event && std::holds_alternative<model::TextLine>(*event));
    EXPECT_EQ(std::get<model::TextLine>(*event).text.rfind("[dbg] tick ", 0), 0u);
}

TEST(Sim, NoReadLetsTheHostsWritesBackUp) {
    SimFixture f({"--no-read"});
    ASSERT_TRUE(f.started);
    HostPort host(f.link());
    ASSERT_TRUE(host.isOpen());
    std::string line(1000, 'x');
    bool blocked = false;
    // At most 4096 writes of 1001 bytes, about 4.1 million in all, so the loop ends even if the
    // port never fills.
    for (int i = 0; i < 4096 && !blocked; ++i) {  // far beyond any pseudo-terminal buffer
        // The write is evaluated first, so errno is its own. A write that is only partly taken
        // does not count as blocked; the next one will fail.
        blocked = host.tryWrite(line) < 0 && errno == EAGAIN;
    }
    EXPECT_TRUE(blocked);
    EXPECT_EQ(f.sim.stop(), 0);
    EXPECT_EQ(f.sim.transcript().find(" < "), std::string::npos);  // not a byte was taken
}

TEST(Sim, TerminationRemovesTheLinkAndKeepsTheLog) {
    testing::TempDir logs;
    SimFixture f({"--log", (logs / "sim.log").string()});
    ASSERT_TRUE(f.started);
    {
        HostPort host(f.link());
        ASSERT_TRUE(host.isOpen());
        host.send(model::kPingLine);
        // Waiting for the answer makes sure that both the ping and the pong have happened before
        // the simulator is stopped.
        ASSERT_TRUE(host.nextEvent());
    }
    EXPECT_EQ(f.sim.stop(), 0);
    // symlink_status looks at the link itself. A plain exists() follows it, and would also say no
    // for a link left behind that leads nowhere.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f.link())));
    std::string log = testing::readFile(logs / "sim.log");
    EXPECT_NE(log.find(R"(< {"t":"ping"})"), std::string::npos) << log;
    EXPECT_NE(log.find(R"(> {"t":"pong"})"), std::string::npos) << log;
}

// The simulator on a thread of a host program (the app's demo): the script sets what the device
// reports, the stop pipe ends the run and removes the link, and the process's signals stay as
// they were.
TEST(Sim, EmbeddedRunFollowsItsScriptAndEndsOnItsStopPipe) {
    testing::TempDir dir;
    sim::Options options;
    options.battery = true;
    options.link = (dir / "port").string();
    sim::Transcript quiet(nullptr);
    // Declared before the run, so its ends are closed only after the simulator's thread has
    // finished with them.
    struct Pipe {
        int fds[2] = {-1, -1};
        ~Pipe() {
            for (int fd : fds) {
                ::close(fd);
            }
        }
    } stop;
    ASSERT_EQ(::pipe(stop.fds), 0);
    // Atomic because the script counts on the simulator's thread while the test reads on its own.
    std::atomic<int> scripted{0};
    sim::Embedding embedding;
    embedding.stopFd = stop.fds[0];
    embedding.script = [&scripted](sim::Device& device, double) {
        device.setBattery(55, true, 1.2);
        device.setAsleep(true);
        // Counted last, so a test that sees a value above 0 knows that both settings have been
        // made.
        ++scripted;
    };
    auto run = std::async(std::launch::async,
                          [&] { return sim::runSimulator(options, quiet, &embedding); });
    // Whatever fails below, the run ends before the future waits for it.
    struct Stopper {
        // Destroyed first, as the last one declared: it writes to the pipe, then the future's
        // destructor waits for the thread, and after that the pipe closes. In another order an
        // early ASSERT would wait forever for a run that nobody had stopped.
        int fd;
        ~Stopper() { [[maybe_unused]] auto ignored = ::write(fd, "x", 1); }
    } stopper{stop.fds[1]};
    const auto deadline = deadlineIn(kPatience);
    while (scripted == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(scripted.load(), 0);
    {
        HostPort host(dir / "port");
        ASSERT_TRUE(host.isOpen());
        host.send(model::kStatRequestLine);
        auto event = host.nextEvent();
        ASSERT_TRUE(event && std::holds_alternative<model::StatusEvent>(*event));
        // The first of the two replies is enough, since it carries the fields checked below.
        const model::DeviceStat stat =
            model::applyStatReply(model::defaultStat(), std::get<model::StatusEvent>(*event).reply);
        EXPECT_EQ(stat.pct, 55);
        EXPECT_TRUE(stat.charging);
        EXPECT_EQ(stat.screen, "standby");
        EXPECT_EQ(stat.mood, "sleeping");
    }
    struct sigaction term {};
    ::sigaction(SIGTERM, nullptr, &term);
    // Checked while the run is still going, when a handler installed by the simulator would show.
    EXPECT_EQ(term.sa_handler, SIG_DFL);

    ASSERT_EQ(::write(stop.fds[1], "x", 1), 1);
    // Waits with a limit before get(), which has none. If the limit passes, the test ends here and
    // the stopper writes once more.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(static_cast<int>(kPatience))),
              std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "port")));
}

TEST(Sim, HelpShowsHowToRunTheHostAgainstIt) {
    SimProcess sim({"--help"});
    // The program ends by itself after printing its help, so the test waits for it and does not
    // stop it.
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_NE(sim.transcript().find("NUVRO_PORT=/tmp/nuvro-port nuvro-link --headless"),
              std::string::npos);
}

}  // namespace
}  // namespace nuvro
