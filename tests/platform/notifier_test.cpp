/*
 * Drives a FreedesktopNotifier over a private D-Bus daemon, with a fake notification server on one
 * connection and the notifier on another. A notice travels from `show` across the bus into
 * `server.calls`, where a test reads its arguments and id. Signals go the other way: a test emits
 * them from a connection it picks, and they end up in `clicks`. Delivery needs the Qt event loop,
 * so tests wait for a condition, or use a ping round trip where nothing is supposed to arrive. The
 * last test does without the fixture and uses a connection that never reached a bus.
 */
#include "platform/notifier.h"

#include "fake_notifications.h"
#include "qt_test_support.h"
#include "testing/temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvro::platform {
namespace {

using testing::FakeNotifications;
using testing::PrivateBus;
using testing::TempDir;

class FreedesktopNotifierTest : public ::testing::Test {
protected:
    // The connections were already made by the member initialisers, so this check stops a test
    // whose daemon did not start before it goes on with dead connections.
    void SetUp() override {
        ASSERT_TRUE(bus.running());
        ASSERT_TRUE(server.serveOn(serverSide));
    }

    // The lambdas hold `this`, so a notifier must not outlive the fixture; the tests keep it as a
    // local.
    NotifierCallbacks counting() {
        return {[this] { ++clicks; }, [this](const std::string& why) { failures.push_back(why); }};
    }

    // The count covers the whole test, not the time since the last wait. With `>=` a surplus call
    // does not turn into a timeout.
    bool shown(std::size_t count) {
        return testing::runEventsUntil([&] { return server.calls.size() >= count; });
    }

    // A signal `from` sent before this, had the bus passed it on, has reached the app after it.
    void roundTrip(QDBusConnection from) {
        ASSERT_TRUE(testing::pingAcross(from, appSide));
        // The ping only brings the signal as far as the app's connection; handlers on this thread
        // run once its queued events are processed.
        QCoreApplication::processEvents();
    }

    // The order matters: the daemon keeps its config and socket in `dir`, and members die in
    // reverse, so the bus is stopped while its folder still exists.
    TempDir dir;
    PrivateBus bus{dir.path()};
    QDBusConnection serverSide = bus.connect(QStringLiteral("server"));
    QDBusConnection appSide = bus.connect(QStringLiteral("app"));
    FakeNotifications server;
    int clicks = 0;
    std::vector<std::string> failures;
};

TEST_F(FreedesktopNotifierTest, ShowsTheTextAsTheAppWithAnOpenAction) {
    FreedesktopNotifier notifier(appSide, counting());

    notifier.show("claude.five", "Claude · 5-hour session at 90 % · resets 14:05");

    ASSERT_TRUE(shown(1));
    const auto& call = server.calls[0];
    EXPECT_EQ(call.appName.toStdString(), "NUVRO Link");
    EXPECT_EQ(call.summary.toStdString(), "Claude · 5-hour session at 90 % · resets 14:05");
    EXPECT_EQ(call.icon.toStdString(), "nuvro-link");
    // Id 0 means that the notice replaces none.
    EXPECT_EQ(call.replacesId, 0u);
    // Actions are a flat list of key and label pairs, so one action takes two entries, with the
    // key at index 0.
    ASSERT_GE(call.actions.size(), 2);
    EXPECT_EQ(call.actions[0].toStdString(), "default");
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString().toStdString(),
              "nuvro-link");
    EXPECT_TRUE(failures.empty());
}

TEST_F(FreedesktopNotifierTest, ANewerNoticeOfTheSameWindowTakesThePlaceOfTheOlder) {
    FreedesktopNotifier notifier(appSide, counting());

    notifier.show("claude.five", "first");
    ASSERT_TRUE(shown(1));
    notifier.show("openai.five", "other window");
    ASSERT_TRUE(shown(2));
    notifier.show("claude.five", "second");
    ASSERT_TRUE(shown(3));

    EXPECT_EQ(server.calls[1].replacesId, 0u);
    // Calls 0 and 2 share the key `claude.five`, so the third call names the first one's id
    // although another window's notice came between.
    EXPECT_EQ(server.calls[2].replacesId, server.calls[0].id);

    // Once the user closed it, the next one is a new notification.
    ASSERT_TRUE(FakeNotifications::emitClosed(serverSide, server.calls[2].id));
    // Without this wait `show` could run before the closed signal is handled and still name the
    // old id.
    roundTrip(serverSide);
    notifier.show("claude.five", "third");
    ASSERT_TRUE(shown(4));
    EXPECT_EQ(server.calls[3].replacesId, 0u);
}

TEST_F(FreedesktopNotifierTest, AClickOnOneOfItsNotificationsOpensTheApp) {
    FreedesktopNotifier notifier(appSide, counting());
    notifier.show("claude.five", "text");
    ASSERT_TRUE(shown(1));

    ASSERT_TRUE(FakeNotifications::emitActionInvoked(serverSide, server.calls[0].id,
                                                     QStringLiteral("default")));

    EXPECT_TRUE(testing::runEventsUntil([&] { return clicks == 1; }));
}

TEST_F(FreedesktopNotifierTest,
       IgnoresClicksOnOthersNotificationsAndSignalsFromAnyoneButTheServer) {
    // A connection of its own has its own unique bus name, so this signal differs from a real
    // click in nothing but its sender.
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    FreedesktopNotifier notifier(appSide, counting());
    notifier.show("claude.five", "text");
    ASSERT_TRUE(shown(1));
    const uint ours = server.calls[0].id;

    ASSERT_TRUE(FakeNotifications::emitActionInvoked(impostor, ours, QStringLiteral("default")));
    ASSERT_TRUE(
        FakeNotifications::emitActionInvoked(serverSide, ours + 100, QStringLiteral("default")));
    // Sender and id are right here; only the action key is not the one a click sends.
    ASSERT_TRUE(FakeNotifications::emitActionInvoked(serverSide, ours, QStringLiteral("other")));
    // The bus keeps order per sender only, so each connection that emitted needs its own ping
    // before zero clicks proves anything.
    roundTrip(impostor);
    roundTrip(serverSide);

    EXPECT_EQ(clicks, 0);
}

TEST_F(FreedesktopNotifierTest, WithoutANotificationServerTheFailureIsReported) {
    // The connection stays up but the name has no owner, so the call fails with an error that
    // arrives through the event loop.
    serverSide.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    FreedesktopNotifier notifier(appSide, counting());

    notifier.show("claude.five", "text");

    ASSERT_TRUE(testing::runEventsUntil([&] { return !failures.empty(); }));
    EXPECT_TRUE(server.calls.empty());
}

TEST(FreedesktopNotifier, WithoutASessionBusTheFailureIsReported) {
    testing::ensureQtApp();
    QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere-notify"));
    std::vector<std::string> failures;
    {
        FreedesktopNotifier notifier(
            nowhere, {{}, [&](const std::string& why) { failures.push_back(why); }});
        notifier.show("claude.five", "text");
    }
    // No event loop ran since `show`, so the report cannot depend on one, and destroying the
    // notifier must not add a second.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "no session bus");
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere-notify"));
}

}  // namespace
}  // namespace nuvro::platform
