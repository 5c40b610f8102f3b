#include "platform/sleep_watcher.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QTimer>

#include <utility>

namespace nuvro::platform {
namespace detail {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");
}  // namespace

class LogindReceiver : public QObject {
    Q_OBJECT

public:
    LogindReceiver(QDBusConnection bus, std::chrono::milliseconds goodbyeTime)
        : bus_(std::move(bus)) {
        release_.setSingleShot(true);
        release_.setInterval(goodbyeTime);
        connect(&release_, &QTimer::timeout, this, [this] { delay_ = QDBusUnixFileDescriptor(); });
    }

    ~LogindReceiver() override {
        if (subscribed_) {
            bus_.disconnect(kService, kPath, kManager, kSignal, this, SLOT(prepareForSleep(bool)));
        }
    }

    Outcome start(SleepCallbacks callbacks) {
        if (subscribed_) {
            return failed("already watching for sleep");
        }
        callbacks_ = std::move(callbacks);
        // Naming the service makes the bus deliver only what logind itself sends: any other
        // program on the system bus could emit a signal of the same name and path. QtDBus takes
        // the slot by its name here; there is no typed form.
        subscribed_ =
            bus_.connect(kService, kPath, kManager, kSignal, this, SLOT(prepareForSleep(bool)));
        if (!subscribed_) {
            const QString why = bus_.lastError().message();
            return failed("cannot watch logind for sleep: " +
                          (why.isEmpty() ? std::string("no system bus") : why.toStdString()));
        }
        takeDelay();
        return succeeded();
    }

    bool holdsDelay() const { return delay_.isValid(); }

public slots:
    void prepareForSleep(bool starting) {
        if (starting) {
            sleeping_ = true;
            if (callbacks_.sleep) {
                callbacks_.sleep();
            }
            release_.start();  // lets the goodbye go out before the system may suspend
            return;
        }
        sleeping_ = false;
        release_.stop();
        delay_ = QDBusUnixFileDescriptor();
        if (callbacks_.wake) {
            callbacks_.wake();
        }
        takeDelay();
    }

private:
    // logind holds off sleep while the descriptor it hands out stays open (up to its own cap).
    void takeDelay() {
        if (asking_ || delay_.isValid()) {
            return;
        }
        asking_ = true;
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep") << QStringLiteral("NUVRO Link")
             << QStringLiteral("Saying goodbye to the NUVRO device") << QStringLiteral("delay");
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* finished) {
                    asking_ = false;
                    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                    // A lock granted after sleep began would only stretch this sleep; a refused
                    // one leaves sleep unguarded, as without logind's help.
                    if (!reply.isError() && !sleeping_) {
                        delay_ = reply.value();
                    }
                    finished->deleteLater();
                });
    }

    QDBusConnection bus_;
    SleepCallbacks callbacks_;
    QDBusUnixFileDescriptor delay_;
    QTimer release_;
    bool subscribed_ = false;
    bool asking_ = false;
    bool sleeping_ = false;
};

}  // namespace detail

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection systemBus,
                                       std::chrono::milliseconds goodbyeTime)
    : receiver_(std::make_unique<detail::LogindReceiver>(std::move(systemBus), goodbyeTime)) {}

LogindSleepWatcher::~LogindSleepWatcher() = default;

Outcome LogindSleepWatcher::start(SleepCallbacks callbacks) {
    return receiver_->start(std::move(callbacks));
}

bool LogindSleepWatcher::holdsSleepDelay() const {
    return receiver_->holdsDelay();
}

#if !defined(__APPLE__)
std::unique_ptr<SleepWatcher> makeSleepWatcher() {
    return std::make_unique<LogindSleepWatcher>(QDBusConnection::systemBus());
}
#endif

}  // namespace nuvro::platform

#include "sleep_watcher_logind.moc"
