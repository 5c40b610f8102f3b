// Other processes reach the running copy over the local socket: a second copy's reopen, and the
// status, watch and refresh requests of `nuvro-link status`; nothing else does, and no client
// can make the app hold unbounded output for it.
#include "app/command_channel.h"

#include "testing/temp_dir.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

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

struct Counts {
    int reopened = 0;
    int refreshed = 0;
    int asked = 0;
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
          QByteArray(4096, 'r'), QByteArray(200, 'w') + '\n'}) {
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
    EXPECT_TRUE(oneTooMany.got().isEmpty());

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
