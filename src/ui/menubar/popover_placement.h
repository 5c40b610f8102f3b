#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace nuvro::ui {

/// Where the popover of `size` goes, in screen coordinates (y grows downwards).
///
/// With the tray icon's rectangle `anchor`: centred under it, 6 points below; when that would
/// leave the screen's `available` area at the bottom (a panel at the bottom), 6 points above it
/// instead. Horizontally it is kept 8 points inside `available`; vertically only a screen too
/// short for it moves it.
///
/// Without an anchor (hosts that do not say where the icon is), at the corner of `screen` nearest
/// the panel, on the cursor's side: the panel is the edge where `available` leaves room in
/// `screen` (the top when none does); the corner is the one of that edge nearer the cursor.
QRectF popoverFrame(const std::optional<QRectF>& anchor, QSizeF size, QRectF available,
                    QRectF screen, QPointF cursor);

}  // namespace nuvro::ui
