/*
 * Remembers the latest tray click seen among incoming D-Bus calls. The spy hook passes each call
 * through trayClickOf and stores a position with a restarted timer; recentTrayClick reads both
 * under the same mutex. Until watchTrayClicks has run, nothing is recorded.
 */
#include "platform/tray_click.h"

#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QVariant>

#include <mutex>

// Exported by Qt D-Bus (its own tests declare it so): called with every method call the
// process receives, before delivery.
QT_BEGIN_NAMESPACE
extern Q_DBUS_EXPORT void qDBusAddSpyHook(void (*hook)(const QDBusMessage&));
QT_END_NAMESPACE

namespace nuvro::platform {
namespace {

struct LastClick {
    std::mutex mutex;
    std::optional<QPoint> point;
    QElapsedTimer since;
};

LastClick& lastClick() {
    static LastClick last;
    return last;
}

void spy(const QDBusMessage& call) {
    if (const auto point = trayClickOf(call)) {
        LastClick& last = lastClick();
        const std::lock_guard lock(last.mutex);
        last.point = point;
        last.since.start();
    }
}

}  // namespace

std::optional<QPoint> trayClickOf(const QDBusMessage& call) {
    if (call.type() != QDBusMessage::MethodCallMessage ||
        call.interface() != QLatin1String("org.kde.StatusNotifierItem")) {
        return std::nullopt;
    }
    const QString member = call.member();
    if (member != QLatin1String("Activate") && member != QLatin1String("SecondaryActivate") &&
        member != QLatin1String("ContextMenu")) {
        return std::nullopt;
    }
    const QList<QVariant> args = call.arguments();
    // The count is checked before either argument is indexed, and the types because toInt would
    // also convert other values, such as the string "12".
    if (args.size() != 2 || args[0].typeId() != QMetaType::Int ||
        args[1].typeId() != QMetaType::Int) {
        return std::nullopt;
    }
    const QPoint point(args[0].toInt(), args[1].toInt());
    if (point.isNull()) {
        return std::nullopt;
    }
    return point;
}

void watchTrayClicks() {
    static std::once_flag once;
    std::call_once(once, [] { qDBusAddSpyHook(&spy); });
}

std::optional<QPoint> recentTrayClick(int maxAgeMs) {
    LastClick& last = lastClick();
    const std::lock_guard lock(last.mutex);
    // The point is tested first because the timer is not started until a click is stored. With
    // maxAgeMs 500, a click 500 ms old still counts and one of 501 ms does not.
    if (!last.point || last.since.elapsed() > maxAgeMs) {
        return std::nullopt;
    }
    return last.point;
}

}  // namespace nuvro::platform
