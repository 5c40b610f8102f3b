#pragma once

#include <QDBusMessage>
#include <QPoint>

#include <optional>

namespace nuvro::platform {

/// Where a StatusNotifierItem host last said the app's tray icon was clicked.
///
/// Such hosts (Waybar, KDE, the GNOME extensions) pass the click's position to the item's
/// Activate, SecondaryActivate and ContextMenu calls, but Qt's tray icon drops it and reports no
/// icon geometry either: without this, the popover could only go by the pointer, which a
/// Wayland bar never moves for an X11 client. Qt D-Bus runs its spy hooks on the main thread
/// before it delivers a call, so the position is known by the time the icon reports the click.
///
/// Thread safety: any thread.

/// Starts listening; later calls do nothing.
void watchTrayClicks();

/// The position of the last click, if it came within `maxAgeMs`.
std::optional<QPoint> recentTrayClick(int maxAgeMs);

/// The position `call` carries when it is a host's click on a StatusNotifierItem; none for
/// anything else, and for 0, 0, which hosts send when they do not know.
std::optional<QPoint> trayClickOf(const QDBusMessage& call);

}  // namespace nuvro::platform
