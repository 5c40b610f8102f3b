// The desktop's colour scheme from a stand-in of the XDG desktop portal's Settings on a private
// session bus: the first answer, a change, and a change sent by someone else.
#include "platform/color_scheme.h"

#include "qt_test_support.h"
#include "testing/temp_dir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

#include <gtest/gtest.h>

namespace nuvro::platform {
namespace {

using Scheme = ColorSchemeWatcher::Scheme;

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

// Answers ReadOne with the scheme it holds; `older` answers only Read, with the value wrapped
// twice, as portals before ReadOne did.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 1;

public slots:
    QDBusVariant ReadOne(const QString& group, const QString& key) {
        // A question about another group or key gets a string instead of the number, and
        // PortalValues shows that a string counts as no scheme. Asking for the wrong setting
        // therefore never looks like dark.
        return QDBusVariant(group == QStringLiteral("org.freedesktop.appearance") &&
                                    key == QStringLiteral("color-scheme")
                                ? QVariant(scheme)
                                : QVariant(QString()));
    }
};

class OlderPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public slots:
    // There is no ReadOne slot here, so that call ends in a D-Bus error and the watcher has to ask
    // again with Read. The inner QDBusVariant holds 2, which stands for light once both wrappers
    // are off.
    QDBusVariant Read(const QString&, const QString&) {
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(uint{2}))));
    }
};

// True means that the message was queued for sending, not that anyone received it. Callers must
// run the event loop before they look at the watcher.
bool sendChange(QDBusConnection& from, uint scheme) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant(scheme)));
    return from.send(signal);
}

TEST(ColorScheme, PortalValues) {
    // Just the unsigned numbers 1 and 2 name a scheme: 7 is out of range, the text "1" has the
    // wrong type and an invalid QVariant holds nothing. The nested row gives dark because the
    // extra wrapper is taken off first.
    const std::pair<QVariant, std::optional<Scheme>> cases[] = {
        {QVariant(uint{1}), Scheme::dark},
        {QVariant(uint{2}), Scheme::light},
        {QVariant(uint{0}), std::nullopt},  // no preference
        {QVariant(uint{7}), std::nullopt},
        {QVariant(QStringLiteral("1")), std::nullopt},
        {QVariant::fromValue(QDBusVariant(QVariant(uint{1}))), Scheme::dark},
        {QVariant(), std::nullopt},
    };
    for (const auto& [value, scheme] : cases) {
        EXPECT_EQ(ColorSchemeWatcher::fromPortalValue(value), scheme) << value.typeName();
    }
}

// A private session bus, and on it a portal `stand` serving Settings when given one.
struct PortalBus {
    // The order of the members matters: the bus is built from the folder's path and the connection
    // from the bus, and they are destroyed in reverse.
    testing::TempDir dir;
    testing::PrivateBus bus{dir.path()};
    QDBusConnection portalSide = bus.connect(QStringLiteral("portal"));

    bool serve(QObject& stand) {
        // The object goes up before the name is taken, so a client that sees the name finds the
        // object already there.
        return portalSide.registerObject(kPath, &stand, QDBusConnection::ExportAllSlots) &&
               portalSide.registerService(kPortal);
    }
};

TEST(ColorScheme, FollowsThePortalAndOnlyThePortal) {
    testing::ensureQtApp();
    PortalBus b;
    ASSERT_TRUE(b.bus.running());
    FakePortal portal;
    ASSERT_TRUE(b.serve(portal));

    ColorSchemeWatcher watcher(b.bus.connect(QStringLiteral("app")));
    // No events have run since the constructor returned, so this fails if the constructor blocks
    // until the portal has answered.
    EXPECT_FALSE(watcher.scheme()) << "the first answer is not waited for";
    ASSERT_TRUE(testing::runEventsUntil([&] { return watcher.scheme() == Scheme::dark; }));

    // Someone else's signal of the same name changes nothing.
    QDBusConnection stranger = b.bus.connect(QStringLiteral("stranger"));
    ASSERT_TRUE(sendChange(stranger, 2));
    // The condition never holds, so the loop runs for the whole 0.3 limit and gives the stranger's
    // signal time to arrive before the check.
    testing::runEventsUntil([] { return false; }, 0.3);
    EXPECT_EQ(watcher.scheme(), Scheme::dark);

    // The same signal from the connection that owns the portal's name is followed, which shows
    // that the sender made the difference.
    ASSERT_TRUE(sendChange(b.portalSide, 2));
    ASSERT_TRUE(testing::runEventsUntil([&] { return watcher.scheme() == Scheme::light; }));
}

TEST(ColorScheme, AnOlderPortalIsAskedWithRead) {
    testing::ensureQtApp();
    PortalBus b;
    ASSERT_TRUE(b.bus.running());
    OlderPortal portal;
    ASSERT_TRUE(b.serve(portal));
    ColorSchemeWatcher watcher(b.bus.connect(QStringLiteral("app")));
    ASSERT_TRUE(testing::runEventsUntil([&] { return watcher.scheme() == Scheme::light; }));
}

TEST(ColorScheme, NoPortalLeavesItUnknown) {
    testing::ensureQtApp();
    PortalBus b;
    ASSERT_TRUE(b.bus.running());
    ColorSchemeWatcher watcher(b.bus.connect(QStringLiteral("app")));
    testing::runEventsUntil([] { return false; }, 0.3);
    EXPECT_FALSE(watcher.scheme());
}

}  // namespace
}  // namespace nuvro::platform

#include "color_scheme_test.moc"
