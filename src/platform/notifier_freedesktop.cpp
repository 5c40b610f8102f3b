/*
 * Shows desktop notifications over the session bus and reports when the user activates one. Each
 * text for a topic goes out as an asynchronous Notify call, and the id in the server's answer is
 * stored per topic and in a bounded queue. The next text for that topic sends the id along, so the
 * server replaces the old notification instead of adding another. Incoming signals are matched
 * against the stored ids, because the server also announces clicks on other programs'
 * notifications. Answers and signals arrive through the Qt event loop, and failures go to a
 * callback, since show() returns before the outcome is known.
 */
#include "platform/notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <deque>
#include <map>

namespace nuvro::platform {
namespace detail {
namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
}  // namespace

class NotificationClient : public QObject {
    Q_OBJECT

public:
    NotificationClient(QDBusConnection bus, NotifierCallbacks callbacks)
        : bus_(std::move(bus)), callbacks_(std::move(callbacks)) {
        // Naming the service lets through only what the notification server itself sends: any
        // program on the bus could emit a signal of the same name and path. QtDBus takes the
        // slots by name here; there is no typed form.
        subscribed_ = bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"),
                                   this, SLOT(actionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
    }

    ~NotificationClient() override {
        if (subscribed_) {
            bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                            SLOT(actionInvoked(uint, QString)));
            bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                            SLOT(notificationClosed(uint, uint)));
        }
    }

    void show(const std::string& topic, const std::string& text) {
        if (!bus_.isConnected()) {
            fail("no session bus");
            return;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // Zero asks the server for a new notification. If 7 is stored for this topic, 7 is sent
        // and the server updates that one in place.
        const auto shown = byTopic_.find(topic);
        const uint replaces = shown == byTopic_.end() ? 0 : shown->second;
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("nuvro-link"));
        // The notification specification types urgency as a byte, so a plain int would travel with
        // the wrong D-Bus type. 1 is normal urgency.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
        // Notify takes its arguments by position and type: application name, id to replace, icon,
        // summary, body, actions, hints, timeout. The text is the summary and the body stays
        // empty. Actions alternate key and label, and a timeout of -1 leaves the duration to the
        // server.
        call << QStringLiteral("NUVRO Link") << replaces << QStringLiteral("nuvro-link")
             << QString::fromStdString(text) << QString()
             << QStringList{kDefaultAction, QStringLiteral("Open NUVRO Link")} << hints
             << qint32(-1);
        // The watcher is a child of this client, which is also the context of the connection, so
        // destroying the client drops a pending answer without running the lambda.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, topic](QDBusPendingCallWatcher* finished) {
                    const QDBusPendingReply<uint> reply = *finished;
                    finished->deleteLater();
                    if (reply.isError()) {
                        fail(reply.error().message().toStdString());
                        return;
                    }
                    remember(topic, reply.value());
                });
    }

public slots:
    // An id stays valid here while it is in ours_, even when its topic has since moved on to a
    // newer id.
    void actionInvoked(uint id, const QString& action) {
        if (action == kDefaultAction && std::ranges::find(ours_, id) != ours_.end() &&
            callbacks_.activated) {
            callbacks_.activated();
        }
    }

    // With the topic entry gone, the next show() for it sends 0 instead of naming a notification
    // that no longer exists.
    void notificationClosed(uint id, uint /*reason*/) {
        std::erase(ours_, id);
        std::erase_if(byTopic_, [id](const auto& entry) { return entry.second == id; });
    }

private:
    // A replacement can return an id that is already queued, which must not be added twice. An id
    // pushed out at the limit takes its topic entry with it, so byTopic_ never names an id missing
    // from ours_.
    void remember(const std::string& topic, uint id) {
        byTopic_[topic] = id;
        if (std::ranges::find(ours_, id) == ours_.end()) {
            ours_.push_back(id);
        }
        while (ours_.size() > FreedesktopNotifier::kRemembered) {
            const uint old = ours_.front();
            ours_.pop_front();
            std::erase_if(byTopic_, [old](const auto& entry) { return entry.second == old; });
        }
    }

    void fail(const std::string& why) {
        if (callbacks_.failed) {
            callbacks_.failed(why);
        }
    }

    QDBusConnection bus_;
    NotifierCallbacks callbacks_;
    bool subscribed_ = false;
    std::deque<uint> ours_;                // ids of the notifications shown, oldest first
    std::map<std::string, uint> byTopic_;  // the one still showing for each topic
};

}  // namespace detail

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection sessionBus, NotifierCallbacks callbacks)
    : client_(std::make_unique<detail::NotificationClient>(std::move(sessionBus),
                                                           std::move(callbacks))) {}

FreedesktopNotifier::~FreedesktopNotifier() = default;

void FreedesktopNotifier::show(const std::string& topic, const std::string& text) {
    client_->show(topic, text);
}

#if !defined(__APPLE__)
std::unique_ptr<Notifier> makeNotifier(NotifierCallbacks callbacks) {
    return std::make_unique<FreedesktopNotifier>(QDBusConnection::sessionBus(),
                                                 std::move(callbacks));
}
#endif

}  // namespace nuvro::platform

#include "notifier_freedesktop.moc"
