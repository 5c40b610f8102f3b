// Other processes reach the running copy over the local socket: a second copy's reopen, a
// starting copy's hand-over, and the status, watch and refresh requests of `nuvro-link status`;
// nothing else does, and no client can make the app hold unbounded output for it.
#include "app/cli/command_channel.h"

#include "testing/temp_dir.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::app {
namespace {

class QtApp final : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[24] = "command_channel_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};
[[maybe_unused]] const auto* const kQtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

constexpr int kDeadlineMs = 5000;

QString socketName(const testing::TempDir& dir) {
    return QString::fromStdString(CommandChannel::socketPath(dir.path()).string());
}

// A client that sends one request and collects what comes back, without blocking the channel's
// event loop (both live on this thread).
class Client {
public:
    Client(const testing::TempDir& dir, const QByteArray& request) {
        QObject::connect(&socket_, &QLocalSocket::readyRead, [this] { got_ += socket_.readAll(); });
        socket_.connectToServer(socketName(dir));
        connected_ = socket_.waitForConnected(kDeadlineMs);
        socket_.write(request);
        socket_.flush();
    }
    bool connected() const { return connected_; }
    const QByteArray& got() const { return got_; }
    QList<QByteArray> lines() const { return got_.split('\n').mid(0, got_.count('\n')); }
    bool closedByServer() {
        return QTest::qWaitFor([this] { return socket_.state() == QLocalSocket::UnconnectedState; },
                               kDeadlineMs);
    }
    bool waitForLines(qsizetype count) {
        return QTest::qWaitFor([&] { return lines().size() >= count; }, kDeadlineMs);
    }

private:
    QLocalSocket socket_;
    QByteArray got_;
    bool connected_ = false;
};

// A plain connection to the channel's socket, as any program could make; -1 when refused.
int rawConnect(const testing::TempDir& dir) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = CommandChannel::socketPath(dir.path()).string();
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the server has closed `fd` (a read sees the end, or the connection was reset).
bool closedByServer(int fd) {
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0 || errno == ECONNRESET;
}

// The descriptors this process holds (not counting the one that lists them).
rlim_t openDescriptors() {
    rlim_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count - 1;
}

// The number the next new descriptor would get: with the limit set to it, none can be made.
rlim_t nextDescriptor() {
    const int fd = ::dup(STDIN_FILENO);
    ::close(fd);
    return static_cast<rlim_t>(fd);
}

// Sets this process's soft limit on descriptors; restores the old one when it goes.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { restore(); }
    void restore() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// Another process that opens `count` connections to the channel and holds them, saying through a
// pipe how many it has made, until it is killed. It starts at once, or when told to `go`.
class Crowd {
public:
    Crowd(const testing::TempDir& dir, int count, bool waitForGo = false) {
        const std::string path = CommandChannel::socketPath(dir.path()).string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        int report[2];
        int start[2];
        if (::pipe(report) != 0 || ::pipe(start) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here on: this is a copy of a threaded process. It goes
            // with the test, however the test ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(report[0]);
            ::close(start[1]);
            char go = 0;
            if (waitForGo && ::read(start[0], &go, 1) != 1) {
                ::_exit(1);
            }
            rlimit plenty{};
            ::getrlimit(RLIMIT_NOFILE, &plenty);
            plenty.rlim_cur = plenty.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &plenty);
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd < 0 ||
                    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                    break;
                }
                const char one = 1;
                [[maybe_unused]] const auto written = ::write(report[1], &one, 1);
            }
            ::pause();
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(start[0]);
        report_ = report[0];
        start_ = start[1];
        ::fcntl(report_, F_SETFL, O_NONBLOCK);
    }

    void go() { [[maybe_unused]] const auto told = ::write(start_, "g", 1); }
    ~Crowd() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {report_, start_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    // How many connections it has made so far.
    int connected() {
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(report_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            made_ += n > 0 ? static_cast<int>(n) : 0;
        }
        return made_;
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
    int start_ = -1;
    int made_ = 0;
};

struct Counts {
    int reopened = 0;
    int refreshed = 0;
    int asked = 0;
    std::vector<statusline::Figures> given;
};

CommandHandlers handlers(Counts& counts, const std::string& status) {
    return CommandHandlers{
        .reopen = [&counts] { ++counts.reopened; },
        .status =
            [&counts, &status] {
                ++counts.asked;
                return status;
            },
        .refresh = [&counts] { ++counts.refreshed; },
        .claudeFigures = [&counts](const statusline::Figures& f) { counts.given.push_back(f); },
    };
}

TEST(CommandChannel, ASecondCopysRequestReachesTheRunningCopy) {
    testing::TempDir dir;
    Counts counts;
    const std::string status = "{}";
    CommandChannel channel(handlers(counts, status));
    ASSERT_EQ(channel.listen(dir.path()), std::nullopt);

    struct stat info {};
    ASSERT_EQ(::stat(CommandChannel::socketPath(dir.path()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << "only this user may connect";

    // The client blocks, so it runs beside the server's event loop.
    bool told = false;
    QTimer::singleShot(0, [&] { told = CommandChannel::tellRunningCopy(dir.path()); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return counts.reopened == 1; }, kDeadlineMs));
    EXPECT_TRUE(told);
}

TEST(CommandChannel, RequestsOutsideTheProtocolCloseTheConnectionAndDoNothing) {
    testing::TempDir dir;
    Counts counts;
    const std::string status = "{}";
    CommandChannel channel(handlers(counts, status));
    ASSERT_EQ(channel.listen(dir.path()), std::nullopt);
    for (const QByteArray& request :
         {QByteArrayLiteral("hello\n"), QByteArrayLiteral("REOPEN\n"),
          QByteArrayLiteral("status now\n"), QByteArrayLiteral("refresh\r\n"),
          QByteArrayLiteral("claude-figures - - - -\n"),
          QByteArrayLiteral("claude-figures 5 - - -\r\n"), QByteArray(4096, 'r'),
          QByteArray(200, 'w') + '\n'}) {
        Client client(dir, request);
        ASSERT_TRUE(client.connected());
        EXPECT_TRUE(client.closedByServer()) << request.left(20).toStdString();
        EXPECT_TRUE(client.got().isEmpty()) << request.left(20).toStdString();
    }
    // An unfinished line is no request either.
    {
        Client client(dir, QByteArrayLiteral("reopen"));
        QTest::qWait(50);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(counts.reopened, 0);
    EXPECT_EQ(counts.refreshed, 0);
    EXPECT_EQ(counts.asked, 0);
    EXPECT_TRUE(counts.given.empty());
}

TEST(CommandChannel, StatusAndRefreshAnswerOneLineAndClose) {
    testing::TempDir dir;
    Counts counts;
    const std::string status = R"({"schema":1})";
    CommandChannel channel(handlers(counts, status));
    ASSERT_EQ(channel.listen(dir.path()), std::nullopt);

    Client asking(dir, QByteArrayLiteral("status\n"));
    EXPECT_TRUE(asking.closedByServer());
    EXPECT_EQ(asking.got(), QByteArrayLiteral("{\"schema\":1}\n"));

    Client refreshing(dir, QByteArrayLiteral("refresh\n"));
    EXPECT_TRUE(refreshing.closedByServer());
    EXPECT_EQ(refreshing.got(), QByteArrayLiteral("ok\n"));
    EXPECT_EQ(counts.refreshed, 1);

    Client handing(dir, QByteArrayLiteral("claude-figures 42.5 1785689400 - -\n"));
    EXPECT_TRUE(handing.closedByServer());
    EXPECT_EQ(handing.got(), QByteArrayLiteral("ok\n"));
    ASSERT_EQ(counts.given.size(), 1u);
    EXPECT_EQ(counts.given[0], (statusline::Figures{{42.5, 1'785'689'400.0}, {}}));
}

TEST(CommandChannel, WatchersGetTheLineNowThenOneLinePerRealChange) {
    testing::TempDir dir;
    Counts counts;
    std::string status = "first";
    CommandChannel channel(handlers(counts, status));
    ASSERT_EQ(channel.listen(dir.path()), std::nullopt);

    Client watcher(dir, QByteArrayLiteral("watch\n"));
    ASSERT_TRUE(watcher.waitForLines(1));
    EXPECT_EQ(watcher.lines().front(), "first");

    // A change signal without a change sends nothing; a burst of changes sends their end.
    channel.statusChanged();
    QTest::qWait(CommandChannel::kCoalesceMs * 2);
    for (const char* next : {"second", "third", "fourth"}) {
        status = next;
        channel.statusChanged();
    }
    ASSERT_TRUE(watcher.waitForLines(2));
    EXPECT_EQ(watcher.lines().at(1), "fourth");
    status = "fifth";
    channel.statusChanged();
    ASSERT_TRUE(watcher.waitForLines(3));
    EXPECT_EQ(watcher.lines(), (QList<QByteArray>{"first", "fourth", "fifth"}));
    EXPECT_EQ(channel.watcherCount(), 1u);
}

TEST(CommandChannel, WatchersAreCappedAndOneThatNeverReadsIsDropped) {
    testing::TempDir dir;
    Counts counts;
    std::string status(128 * 1024, 'a');
    CommandChannel channel(handlers(counts, status));
    ASSERT_EQ(channel.listen(dir.path()), std::nullopt);

    // A raw socket that asks to watch and never reads a byte.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = CommandChannel::socketPath(dir.path()).string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, "watch\n", 6), 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return channel.watcherCount() == 1; }, kDeadlineMs));

    std::vector<std::unique_ptr<Client>> others;
    for (std::size_t i = 1; i < CommandChannel::kMaxWatchers; ++i) {
        others.push_back(std::make_unique<Client>(dir, QByteArrayLiteral("watch\n")));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return channel.watcherCount() == CommandChannel::kMaxWatchers; }, kDeadlineMs));
    Client oneTooMany(dir, QByteArrayLiteral("watch\n"));
    EXPECT_TRUE(oneTooMany.closedByServer());
    EXPECT_EQ(oneTooMany.got(), QByteArrayLiteral("busy\n"));

    // New lines keep coming; the reading watchers keep up, the silent one falls behind.
    QTimer changes;
    char next = 'a';
    QObject::connect(&changes, &QTimer::timeout, [&] {
        next = next == 'z' ? 'a' : static_cast<char>(next + 1);
        status.assign(status.size(), next);
        channel.statusChanged();
    });
    changes.start(CommandChannel::kCoalesceMs * 2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return channel.watcherCount() == CommandChannel::kMaxWatchers - 1; }, 20000));
    changes.stop();
    ::close(fd);
    for (const auto& other : others) {
        EXPECT_GE(other->lines().size(), 2) << "a reading watcher was dropped";
    }
}

TEST(CommandChannel, NobodyListeningIsAnAnswerNotAHang) {
    testing::TempDir dir;
    EXPECT_FALSE(CommandChannel::tellRunningCopy(dir.path(), 500));
    EXPECT_FALSE(CommandChannel::askToHandOver(dir.path(), 500));
}

// Asks the copy in `dir` to give way, from a thread of its own: the asker blocks while it waits
// for the answer, which this thread's event loop (the channel's) must be free to send.
std::optional<bool> askedToHandOver(const testing::TempDir& dir) {
    auto asking = std::async(std::launch::async,
                             [&dir] { return CommandChannel::askToHandOver(dir.path()); });
    if (!QTest::qWaitFor(
            [&] { return asking.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            kDeadlineMs)) {
        asking.wait();
        return std::nullopt;
    }
    return asking.get();
}

// A starting copy asks the one holding the lock to give way. A copy that gives way (the demo)
// says so before it goes, even when it closes its channel right after; one that does not (a
// real copy, without the handler) closes the connection, and nothing else happens.
TEST(CommandChannel, OnlyACopyThatGivesWayAgreesToHandOverAndItsAnswerArrivesBeforeItGoes) {
    testing::TempDir dir;
    Counts counts;
    const std::string status = "{}";
    {
        CommandChannel keeping(handlers(counts, status));
        ASSERT_EQ(keeping.listen(dir.path()), std::nullopt);
        EXPECT_EQ(askedToHandOver(dir), std::optional(false));
        Client asking(dir, QByteArrayLiteral("status\n"));
        EXPECT_TRUE(asking.closedByServer());
        EXPECT_EQ(asking.got(), QByteArrayLiteral("{}\n")) << "the copy stopped serving";
    }
    EXPECT_EQ(counts.reopened + counts.refreshed, 0);

    int handedOver = 0;
    std::unique_ptr<CommandChannel> giving;
    CommandHandlers giveWay = handlers(counts, status);
    giveWay.handOver = [&] {
        ++handedOver;
        // As the demo does: the channel goes once this request is done with.
        QTimer::singleShot(0, [&] { giving.reset(); });
    };
    giving = std::make_unique<CommandChannel>(std::move(giveWay));
    ASSERT_EQ(giving->listen(dir.path()), std::nullopt);
    EXPECT_EQ(askedToHandOver(dir), std::optional(true));
    EXPECT_EQ(handedOver, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return giving == nullptr; }, kDeadlineMs));
    // Its socket went with it, so the next copy's is never one this copy removes.
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::symlink_status(CommandChannel::socketPath(dir.path()))));
    EXPECT_EQ(askedToHandOver(dir), std::optional(false));
}

TEST(CommandChannel, ASocketLeftByACrashedCopyIsReplaced) {
    testing::TempDir dir;
    {
        CommandChannel first({});
        ASSERT_EQ(first.listen(dir.path()), std::nullopt);
    }
    testing::writeFile(CommandChannel::socketPath(dir.path()), "stale");
    CommandChannel second({});
    EXPECT_EQ(second.listen(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace nuvro::app

namespace nuvro::app {
namespace {

// A crowd of connections that never say anything must not use up the app's descriptors: past
// the cap they are closed at once, the rest when their time to send a request is out, and a
// status request still gets its answer.
TEST(CommandChannel, AThousandIdleConnectionsLeaveRoomForARealRequest) {
    testing::TempDir dir;
    Counts counts;
    const std::string status = R"({"schema":1})";
    CommandChannel channel(handlers(counts, status));
    ASSERT_EQ(channel.listen(dir.path()), std::nullopt);
    // Far fewer descriptors than the crowd would take if the channel kept every connection.
    DescriptorLimit limit(openDescriptors() + 200);

    Crowd crowd(dir, 1100);
    const bool allConnected = QTest::qWaitFor([&] { return crowd.connected() == 1100; }, 30000);
    const std::size_t held = channel.connectionCount();
    const bool drained = QTest::qWaitFor([&] { return channel.connectionCount() == 0; },
                                         CommandChannel::kRequestMs + kDeadlineMs);
    QByteArray answer;
    {
        Client asking(dir, QByteArrayLiteral("status\n"));
        asking.closedByServer();
        answer = asking.got();
    }
    limit.restore();  // a failure message needs descriptors of its own

    EXPECT_TRUE(allConnected) << crowd.connected() << " connections made";
    EXPECT_LE(held, CommandChannel::kMaxConnections);
    EXPECT_TRUE(drained) << "idle connections are kept past their time";
    EXPECT_EQ(answer, QByteArrayLiteral("{\"schema\":1}\n"));
}

TEST(CommandChannel, AConnectionThatSaysNothingIsClosedWhenItsTimeIsOut) {
    testing::TempDir dir;
    Counts counts;
    const std::string status = "{}";
    CommandChannel channel(handlers(counts, status));
    ASSERT_EQ(channel.listen(dir.path()), std::nullopt);
    const int fd = rawConnect(dir);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return channel.connectionCount() == 1; }, kDeadlineMs));
    QTest::qWait(CommandChannel::kRequestMs / 2);
    EXPECT_FALSE(closedByServer(fd)) << "closed before its time";
    EXPECT_TRUE(QTest::qWaitFor([&] { return closedByServer(fd); },
                                CommandChannel::kRequestMs + kDeadlineMs));
    EXPECT_EQ(channel.connectionCount(), 0u);
    ::close(fd);
}

// A channel listening in a folder of its own, whose log lines the test reads.
struct LoggingChannel {
    LoggingChannel() { EXPECT_EQ(channel.listen(dir.path()), std::nullopt); }

    bool statusWorks() const {
        Client asking(dir, QByteArrayLiteral("status\n"));
        return asking.closedByServer() && asking.got() == QByteArrayLiteral("{\"schema\":1}\n");
    }

    testing::TempDir dir;
    Counts counts;
    std::vector<std::string> logged;
    const std::string status = R"({"schema":1})";
    CommandChannel channel{[this] {
        CommandHandlers h = handlers(counts, status);
        h.log = [this](const std::string& line) { logged.push_back(line); };
        return h;
    }()};
};

// A tidy-up may remove the socket file, or the whole runtime folder for a while: the channel says
// so once and listens again.
TEST(CommandChannel, ASocketThatStopsListeningIsMadeAgain) {
    LoggingChannel c;
    const auto& dir = c.dir;
    auto& logged = c.logged;
    const auto statusWorks = [&c] { return c.statusWorks(); };

    std::filesystem::remove(CommandChannel::socketPath(dir.path()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::filesystem::exists(CommandChannel::socketPath(dir.path())); },
        CommandChannel::kRelistenMs + kDeadlineMs));
    EXPECT_TRUE(statusWorks());
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "command channel: its socket file was removed or replaced; listening "
                          "again"}));
    logged.clear();

    // The folder itself gone (a tidy-up of the runtime folder): nowhere to listen until it is back
    // (the loss itself was said a moment ago, so only the failure and the return are).
    std::filesystem::rename(dir.path(), dir.path().string() + ".away");
    QTest::qWait(CommandChannel::kRelistenMs * 3);
    std::filesystem::rename(dir.path().string() + ".away", dir.path());
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged.size() >= 2; },
                                CommandChannel::kRelistenMs + kDeadlineMs));
    ASSERT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
    EXPECT_TRUE(logged[0].starts_with("command channel: cannot listen again yet: ")) << logged[0];
    EXPECT_EQ(logged[1], "command channel: listening again");
    EXPECT_TRUE(statusWorks());
}

// Qt closes a local server (and removes its socket file) when the system refuses a connection
// for want of descriptors.
TEST(CommandChannel, ADescriptorShortageClosesTheSocketAndItIsMadeAgain) {
    LoggingChannel c;
    const auto& dir = c.dir;
    const auto& logged = c.logged;

    {
        // No descriptor left for the connection: the accept fails and Qt gives up the socket,
        // which frees the one descriptor listening again needs.
        const std::string socket = CommandChannel::socketPath(dir.path()).string();
        Crowd crowd(dir, 1, true);
        DescriptorLimit limit(nextDescriptor());
        crowd.go();
        // Qt removes the file as it closes the socket. The limit goes before the channel looks:
        // without a descriptor, the sanitizers' own checks misread memory.
        const bool closed =
            QTest::qWaitFor([&] { return ::access(socket.c_str(), F_OK) != 0; }, kDeadlineMs);
        limit.restore();
        ASSERT_TRUE(closed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !logged.empty(); },
                                    CommandChannel::kRelistenMs + kDeadlineMs));
    }
    EXPECT_EQ(
        logged,
        (std::vector<std::string>{"command channel: the socket was closed; listening again"}));
    EXPECT_TRUE(c.statusWorks());
}

// In a runtime folder others can write to, another user's program may hold the socket: the
// client finds out who listens before it sends anything.
TEST(CommandChannel, AClientSendsNothingToAnotherUsersSocket) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "listening as another user needs root";
    }
    testing::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string path = CommandChannel::socketPath(dir.path()).string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t impostor = ::fork();
    if (impostor == 0) {
        // Only system calls: a copy of a threaded process, gone with the test.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(1);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 4) != 0) {
            ::_exit(1);
        }
        [[maybe_unused]] const auto told = ::write(ready[1], "r", 1);
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            static const char forged[] = "{\"schema\":1,\"source\":\"app\"}\n";
            // MSG_NOSIGNAL: a client that hangs up first must not end this process by SIGPIPE.
            [[maybe_unused]] const auto sent =
                ::send(client, forged, sizeof forged - 1, MSG_NOSIGNAL);
            char request[64];
            const auto got = ::read(client, request, sizeof request);
            // The test reads whether anything arrived from the exit status.
            ::_exit(got > 0 ? 3 : 2);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    QLocalSocket socket;
    EXPECT_EQ(CommandChannel::sendRequest(socket, dir.path(), QByteArrayLiteral("status\n"), 1000),
              CommandChannel::Sent::foreign);
    int status = 0;
    ASSERT_EQ(::waitpid(impostor, &status, 0), impostor);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << "the request reached the other user's program";
    EXPECT_FALSE(CommandChannel::tellRunningCopy(dir.path(), 500));
}

}  // namespace
}  // namespace nuvro::app
