/*
 * Asks the desktop portal over D-Bus for the colour scheme and keeps the latest answer. The
 * constructor subscribes to the change signal before it sends the question, so a change in between
 * is not lost. Replies and signals both end in take, which decodes the value through
 * fromPortalValue and emits changed only when the stored scheme differs.
 */
#include "platform/color_scheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace nuvro::platform {
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one variant (ReadOne) or two (the older Read).
QVariant unwrapped(QVariant value) {
    // Peels at most three layers, so a deeply nested value cannot hold the loop.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

ColorSchemeWatcher::ColorSchemeWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Without a bus the scheme stays absent and changed is never emitted.
    if (!bus_.isConnected()) {
        return;
    }
    // Only the portal's owner may tell: the bus filters the signal by that name's owner.
    bus_.connect(kPortal, kPath, kSettings, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QDBusMessage)));
    // The fallback runs when the reply arrives, after the constructor has returned, so it holds
    // its own copy of this lambda; a reference would dangle.
    auto ask = [this](const QString& method, auto next) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPath, kSettings, method);
        call << kGroup << kKey;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
        connect(
            watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, next](QDBusPendingCallWatcher*) {
                // Deletion is deferred because this code runs inside the watcher's own signal.
                watcher->deleteLater();
                const QDBusMessage reply = watcher->reply();
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    take(reply.arguments().constFirst());
                } else {
                    // Reached on an error reply, a timeout after 5000 ms or an empty answer. After
                    // Read the next step does nothing, which leaves the scheme as it was.
                    next();
                }
            });
    };
    // ReadOne came with the portal's second Settings version; Read is what older ones have.
    ask(QStringLiteral("ReadOne"), [ask] { ask(QStringLiteral("Read"), [] {}); });
}

std::optional<ColorSchemeWatcher::Scheme> ColorSchemeWatcher::fromPortalValue(
    const QVariant& value) {
    const QVariant inner = unwrapped(value);
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    // toUInt also converts text such as "1", so the type is checked as well and only real integers
    // count.
    if (!ok || (inner.metaType() != QMetaType::fromType<uint>() &&
                inner.metaType() != QMetaType::fromType<int>())) {
        return std::nullopt;
    }
    if (scheme == 1) {
        return Scheme::dark;
    }
    if (scheme == 2) {
        return Scheme::light;
    }
    return std::nullopt;
}

void ColorSchemeWatcher::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The signal reports changes of other settings too; its arguments are group, key and new
    // value.
    if (args.size() == 3 && args[0].toString() == kGroup && args[1].toString() == kKey) {
        take(args[2]);
    }
}

void ColorSchemeWatcher::take(const QVariant& value) {
    const auto next = fromPortalValue(value);
    // Absent counts as a value here: going from dark to no preference emits changed, while a first
    // answer of no preference does not.
    if (next != scheme_) {
        scheme_ = next;
        emit changed();
    }
}

}  // namespace nuvro::platform
