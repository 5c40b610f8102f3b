#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace nuvro::ui {

/// What is known of where the tray icon was clicked.
struct TrayPlace {
    /// The icon's rectangle, from trays that tell it (XEmbed).
    std::optional<QRectF> icon;
    /// The click's position: what a StatusNotifierItem host passed with it, else the pointer.
    QPointF click;
};

/// Where the popover of `size` goes, in screen coordinates (y grows downwards), never over a
/// panel.
///
/// With the icon's rectangle: centred under it, 6 points below; when that would leave the
/// screen's `available` area at the bottom (a panel at the bottom), 6 points above it instead.
/// Horizontally it is kept 8 points inside `available`; vertically only a screen too short for
/// it moves it.
///
/// Without it, from the click: a click in a panel that `available` leaves out of `screen` puts
/// the popover 6 points past that panel, centred on the click along it. Where `available`
/// reserves nothing there (a Wayland bar seen from X11), a click near an edge is taken to be in a
/// bar along that edge, reaching from the edge as far past the click as the click is from it
/// (an icon sits mid-bar), and at least 24 points past it. A click far from every edge (no
/// tray's) gives the corner of the panel's edge on the click's side.
QRectF popoverFrame(const TrayPlace& place, QSizeF size, QRectF available, QRectF screen);

/// The tallest popover that `popoverFrame` can place by `place` without covering the bar or the
/// icon or leaving `available` (8 points clear of its far edge): past it the popover scrolls.
double popoverRoom(const TrayPlace& place, QRectF available, QRectF screen);

}  // namespace nuvro::ui
