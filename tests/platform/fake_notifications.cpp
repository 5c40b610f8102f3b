/*
 * Plays the notification server on a test's bus connection: it answers Notify calls with ids,
 * keeps a record of them in call order, and sends the server's signals when a test asks. The
 * signals do not depend on the recorded calls, so a test can send one for any id and from any
 * connection.
 */
#include "fake_notifications.h"

#include <QDBusMessage>

namespace nuvro::testing {
namespace {
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

bool FakeNotifications::serveOn(QDBusConnection connection) {
    return connection.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
           connection.registerService(kInterface);
}

bool FakeNotifications::emitActionInvoked(QDBusConnection from, uint id, const QString& action) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << action;
    return from.send(signal);
}

bool FakeNotifications::emitClosed(QDBusConnection from, uint id) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
    signal << id << uint(2);  // closed by the user
    return from.send(signal);
}

uint FakeNotifications::Notify(const QString& appName, uint replacesId, const QString& icon,
                               const QString& summary, const QString& body,
                               const QStringList& actions, const QVariantMap& hints, int timeout) {
    // With next_ at 1, two new notifications get 1 and 2. A call that replaces 1 gets 1 back and
    // does not use up a number, so the next new one is 3.
    const uint id = replacesId != 0 ? replacesId : next_++;
    calls.push_back({appName, replacesId, icon, summary, body, actions, hints, timeout, id});
    return id;
}

QStringList FakeNotifications::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

// No NotificationClosed signal follows; a test that needs one calls emitClosed.
void FakeNotifications::CloseNotification(uint /*id*/) {}

}  // namespace nuvro::testing
