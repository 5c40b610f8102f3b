#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace nuvro::testing {

/// One Notify call as the server got it.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
    uint id = 0;  ///< what the server answered
};

/// Stands in for a desktop's notification server (org.freedesktop.Notifications): records every
/// Notify call, answers ids counting from 1 (or the id it was asked to replace), and can send
/// the server's signals. Thread safety: the thread of its connection (the test's main thread).
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    /// Registers the object and takes the service name on `connection`; false on failure.
    bool serveOn(QDBusConnection connection);

    /// Sends ActionInvoked(id, action) from `from` (the server's connection, or an impostor's).
    static bool emitActionInvoked(QDBusConnection from, uint id, const QString& action);
    static bool emitClosed(QDBusConnection from, uint id);

    std::vector<NotifyCall> calls;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

private:
    uint next_ = 1;
};

}  // namespace nuvro::testing
