// A second copy reaches the running one over the local socket, and nothing else does.
#include "ui/shell/reopen_channel.h"

#include "testing/temp_dir.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nuvro::ui {
namespace {

TEST(ReopenChannel, ASecondCopysRequestReachesTheRunningCopy) {
    testing::TempDir dir;
    int reopened = 0;
    ReopenChannel channel([&] { ++reopened; });
    // An empty optional means the channel is listening; anything else ends the test here.
    ASSERT_EQ(channel.listen(dir.path()), std::nullopt);

    struct stat info {};
    ASSERT_EQ(::stat(ReopenChannel::socketPath(dir.path()).c_str(), &info), 0);
    // The mask keeps the group and other bits: mode 0600 gives 0, while 0660 would give 060 and
    // fail.
    EXPECT_EQ(info.st_mode & 077, 0u) << "only this user may connect";

    // The client blocks, so it runs beside the server's event loop.
    bool told = false;
    // The zero timer only queues the call. It runs inside the wait below, and has returned before
    // the wait next checks its condition, so `told` is set by then.
    QTimer::singleShot(0, [&] { told = ReopenChannel::tellRunningCopy(dir.path()); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 5000));
    EXPECT_TRUE(told);
}

TEST(ReopenChannel, OtherTalkAndOversizedRequestsAreIgnored) {
    testing::TempDir dir;
    int reopened = 0;
    ReopenChannel channel([&] { ++reopened; });
    ASSERT_EQ(channel.listen(dir.path()), std::nullopt);
    for (const QByteArray& request :
         {QByteArrayLiteral("status\n"), QByteArray(4096, 'r'), QByteArrayLiteral("reopen")}) {
        // A new connection for each request, so leftovers of one cannot complete the next.
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(ReopenChannel::socketPath(dir.path())));
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(request);
        socket.waitForBytesWritten(2000);
        // Client and server share this thread, so the channel can only read while this wait turns
        // the event loop.
        QTest::qWait(100);
        socket.disconnectFromServer();
    }
    QTest::qWait(100);
    EXPECT_EQ(reopened, 0);
}

TEST(ReopenChannel, NobodyListeningIsAnAnswerNotAHang) {
    testing::TempDir dir;
    EXPECT_FALSE(ReopenChannel::tellRunningCopy(dir.path(), 500));
}

TEST(ReopenChannel, ASocketLeftByACrashedCopyIsReplaced) {
    testing::TempDir dir;
    {
        // The inner scope destroys the first channel before the leftover file is written.
        ReopenChannel first([] {});
        ASSERT_EQ(first.listen(dir.path()), std::nullopt);
    }
    testing::writeFile(ReopenChannel::socketPath(dir.path()), "stale");
    ReopenChannel second([] {});
    EXPECT_EQ(second.listen(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace nuvro::ui
