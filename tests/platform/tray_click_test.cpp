// Where a tray host says the icon was clicked: which calls carry it, and that it is known by the
// time the item's own handler runs, over a private session bus.
#include "platform/tray_click.h"

#include "qt_test_support.h"
#include "testing/temp_dir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <gtest/gtest.h>

namespace nuvro::platform {
namespace {

const QString kPath = QStringLiteral("/StatusNotifierItem");
const QString kItem = QStringLiteral("org.kde.StatusNotifierItem");

// The messages built here are only inspected, not sent, so no service of that name has to exist.
QDBusMessage call(const QString& interface, const QString& member, QList<QVariant> args) {
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.example.Item"), kPath,
                                                          interface, member);
    message.setArguments(args);
    return message;
}

// A click is a method call on the item's interface, to one of three members, with exactly two
// integers that are not both 0. Each refused row breaks at least one of these. Negative
// coordinates pass, as in (-5, 700).
TEST(TrayClick, WhichCallsCarryAClick) {
    const struct Case {
        const char* name;
        QDBusMessage message;
        std::optional<QPoint> point;
    } cases[] = {
        {"Activate", call(kItem, QStringLiteral("Activate"), {1850, 15}), QPoint(1850, 15)},
        {"SecondaryActivate", call(kItem, QStringLiteral("SecondaryActivate"), {3, 4}),
         QPoint(3, 4)},
        {"ContextMenu", call(kItem, QStringLiteral("ContextMenu"), {-5, 700}), QPoint(-5, 700)},
        {"a host that does not know", call(kItem, QStringLiteral("Activate"), {0, 0}),
         std::nullopt},
        {"Scroll", call(kItem, QStringLiteral("Scroll"), {3, QStringLiteral("vertical")}),
         std::nullopt},
        {"another interface",
         call(QStringLiteral("org.example.Other"), QStringLiteral("Activate"), {10, 10}),
         std::nullopt},
        {"text for numbers",
         call(kItem, QStringLiteral("Activate"), {QStringLiteral("10"), QStringLiteral("10")}),
         std::nullopt},
        {"one number", call(kItem, QStringLiteral("Activate"), {10}), std::nullopt},
        {"three numbers", call(kItem, QStringLiteral("Activate"), {1, 2, 3}), std::nullopt},
        {"a signal of the same name",
         [] {
             // Path, interface, member and arguments would all pass for a click at (10, 10); the
             // message type alone rules it out.
             QDBusMessage signal =
                 QDBusMessage::createSignal(kPath, kItem, QStringLiteral("Activate"));
             signal << 10 << 10;
             return signal;
         }(),
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trayClickOf(c.message), c.point) << c.name;
    }
}

// Stands in for Qt's own item: notes what the watcher knew when the call reached it.
class Item : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")

public:
    // Stays empty if the click was not yet known when the call arrived.
    std::optional<QPoint> knownOnArrival;
    int calls = 0;

public slots:
    void Activate(int, int) {
        // Read inside the slot, because a look afterwards could not show which came first. The
        // wide limit keeps a slow run from making the click too old.
        knownOnArrival = recentTrayClick(60'000);
        ++calls;
    }
};

TEST(TrayClick, TheHostsClickIsKnownBeforeTheItemHearsOfIt) {
    testing::ensureQtApp();
    testing::TempDir dir;
    testing::PrivateBus bus(dir.path());
    ASSERT_TRUE(bus.running());
    QDBusConnection app = bus.connect(QStringLiteral("app"));
    Item item;
    ASSERT_TRUE(app.registerObject(kPath, &item, QDBusConnection::ExportAllSlots));
    watchTrayClicks();
    watchTrayClicks();  // a second start of the shell adds nothing

    QDBusConnection host = bus.connect(QStringLiteral("host"));
    // Addressed to the connection's unique name, so the app side need not register a service.
    QDBusMessage activate =
        QDBusMessage::createMethodCall(app.baseService(), kPath, kItem, QStringLiteral("Activate"));
    activate << 1850 << 15;
    ASSERT_TRUE(host.send(activate));
    // send() does not wait for an answer; the call reaches the item once the loop runs.
    ASSERT_TRUE(testing::runEventsUntil([&] { return item.calls == 1; }));
    EXPECT_EQ(item.knownOnArrival, QPoint(1850, 15));
    // Asking does not use the click up: the slot has already read it once.
    EXPECT_EQ(recentTrayClick(60'000), QPoint(1850, 15));
    // No age is as low as -1, so even the click just made is refused.
    EXPECT_FALSE(recentTrayClick(-1)) << "an old click is not taken for a new one";
}

}  // namespace
}  // namespace nuvro::platform

#include "tray_click_test.moc"
