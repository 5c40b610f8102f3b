#include "platform/sleep_watcher.h"

#include "qt_test_support.h"
#include "testing/temp_dir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace nuvro::platform {
namespace {

using testing::PrivateBus;
using testing::TempDir;

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

// Stands in for logind's manager: hands out delay locks as the write end of a pipe whose read
// end it keeps, so the test sees when the watcher lets go of one.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // The read ends stay open as long as the object does, since a closed one could no longer tell
    // whether its lock is held.
    ~FakeLogind() override {
        for (const int fd : readEnds) {
            ::close(fd);
        }
    }

    // One entry per call, in the order what, who, why, mode: index 0 is the thing held off and
    // index 3 the kind of lock.
    std::vector<QStringList> inhibitCalls;
    std::vector<int> readEnds;

    // True once every lock handed out so far has been closed by the watcher.
    bool allLocksReleased() const {
        // With no lock handed out there is nothing to refuse and the answer is true, so a test
        // must first see the watcher hold one.
        for (const int fd : readEnds) {
            pollfd p{fd, POLLIN, 0};
            // A timeout of 0 looks without waiting. Nothing is ever written to the pipe, so a
            // result of 0 means that some write end is still open.
            if (::poll(&p, 1, 0) != 1 || (p.revents & POLLHUP) == 0) {
                return false;
            }
        }
        return true;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        inhibitCalls.push_back({what, who, why, mode});
        // fds[0] is the read end and fds[1] the write end. O_CLOEXEC keeps a program started
        // meanwhile from inheriting a write end and holding the lock open.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return {};
        }
        readEnds.push_back(fds[0]);
        // The original must be closed after this: left open in this process, it would keep the
        // pipe from ever reporting a hang-up.
        QDBusUnixFileDescriptor lock(fds[1]);  // duplicates it
        ::close(fds[1]);
        return lock;
    }
};

// Returns void because ASSERT_TRUE needs that. A failed send ends this helper, not the test that
// called it.
void emitPrepareForSleep(QDBusConnection& from, bool starting) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kManager, QStringLiteral("PrepareForSleep"));
    // The signal's one argument is true before the machine sleeps and false once it has woken.
    signal << starting;
    ASSERT_TRUE(from.send(signal));
}

class LogindSleepWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.running());
        // The object goes up before the name, so whoever finds logind's name on the bus also finds
        // the manager behind it.
        ASSERT_TRUE(logindSide.registerObject(kPath, &logind, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(logindSide.registerService(kLogind));
    }

    SleepCallbacks counting() {
        return {[this] { ++sleeps; }, [this] { ++wakes; }};
    }

    // The order matters: the bus needs the folder and the connections need the bus, and
    // destruction runs the other way round.
    TempDir dir;
    PrivateBus bus{dir.path()};
    QDBusConnection logindSide = bus.connect(QStringLiteral("logind"));
    QDBusConnection appSide = bus.connect(QStringLiteral("app"));
    FakeLogind logind;
    int sleeps = 0;
    int wakes = 0;
};

TEST_F(LogindSleepWatcherTest, prepareForSleepCallsSleepThenWake) {
    LogindSleepWatcher watcher(appSide, std::chrono::milliseconds(0));
    ASSERT_TRUE(watcher.start(counting()).ok());

    emitPrepareForSleep(logindSide, true);
    ASSERT_TRUE(testing::runEventsUntil([&] { return sleeps == 1; }));
    EXPECT_EQ(wakes, 0);

    emitPrepareForSleep(logindSide, false);
    ASSERT_TRUE(testing::runEventsUntil([&] { return wakes == 1; }));
    EXPECT_EQ(sleeps, 1);
}

TEST_F(LogindSleepWatcherTest, ignoresTheSignalFromAnyoneButLogind) {
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    LogindSleepWatcher watcher(appSide, std::chrono::milliseconds(0));
    ASSERT_TRUE(watcher.start(counting()).ok());

    // Path, interface, member and argument equal the real signal's; what differs is that the
    // sender does not own logind's name.
    emitPrepareForSleep(impostor, true);
    // A round trip from the impostor to the app's connection: its signal, had the bus passed it
    // on, would have reached the app before this answer.
    ASSERT_TRUE(testing::pingAcross(impostor, appSide));
    // The real wake signal shows that the watcher is listening, so the zero below is not just a
    // subscription that never worked.
    emitPrepareForSleep(logindSide, false);
    ASSERT_TRUE(testing::runEventsUntil([&] { return wakes == 1; }));

    EXPECT_EQ(sleeps, 0);
}

TEST_F(LogindSleepWatcherTest, holdsOffSleepUntilTheGoodbyeThenTakesTheLockAgainOnWake) {
    LogindSleepWatcher watcher(appSide, std::chrono::milliseconds(0));
    bool heldDuringSleepCallback = false;
    ASSERT_TRUE(watcher
                    .start({[&] {
                                // Sampled inside the callback, since by the time the test looks
                                // again the lock has been given up.
                                heldDuringSleepCallback = watcher.holdsSleepDelay();
                                ++sleeps;
                            },
                            [&] { ++wakes; }})
                    .ok());
    ASSERT_TRUE(testing::runEventsUntil([&] { return watcher.holdsSleepDelay(); }));
    ASSERT_EQ(logind.inhibitCalls.size(), 1u);
    EXPECT_EQ(logind.inhibitCalls[0][0].toStdString(), "sleep");
    EXPECT_EQ(logind.inhibitCalls[0][3].toStdString(), "delay");
    EXPECT_FALSE(logind.allLocksReleased());

    emitPrepareForSleep(logindSide, true);
    ASSERT_TRUE(testing::runEventsUntil([&] { return logind.allLocksReleased(); }));
    EXPECT_EQ(sleeps, 1);
    EXPECT_TRUE(heldDuringSleepCallback);

    emitPrepareForSleep(logindSide, false);
    ASSERT_TRUE(testing::runEventsUntil([&] { return watcher.holdsSleepDelay(); }));
    EXPECT_EQ(wakes, 1);
    // A released lock is not reused: waking asks logind for a new one, which makes the second
    // call.
    EXPECT_EQ(logind.inhibitCalls.size(), 2u);
}

TEST_F(LogindSleepWatcherTest, releasesTheLockWhenDestroyed) {
    {
        LogindSleepWatcher watcher(appSide);
        ASSERT_TRUE(watcher.start(counting()).ok());
        ASSERT_TRUE(testing::runEventsUntil([&] { return watcher.holdsSleepDelay(); }));
    }
    // Checked without running the loop, so the descriptor has to be closed by the time the
    // destructor returns.
    EXPECT_TRUE(logind.allLocksReleased());
}

TEST(LogindSleepWatcher, startFailsWithoutABus) {
    testing::ensureQtApp();
    QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
    LogindSleepWatcher watcher(nowhere);

    const Outcome started = watcher.start({});

    ASSERT_FALSE(started.ok());
    // rfind with position 0 matches only at the start, which leaves the rest of the message free
    // to carry the bus's own reason.
    EXPECT_EQ(started.error().rfind("cannot watch logind for sleep", 0), 0u) << started.error();
    // Qt keeps a named connection in its table until it is removed, even one that never connected.
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

}  // namespace
}  // namespace nuvro::platform

#include "sleep_watcher_test.moc"
