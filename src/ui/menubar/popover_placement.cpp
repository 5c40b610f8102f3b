#include "ui/menubar/popover_placement.h"

#include <algorithm>
#include <array>
#include <utility>

namespace nuvro::ui {
namespace {

constexpr double kMargin = 8;
constexpr double kDrop = 6;
// Clicks this close to an edge are taken to be in a bar along it: thicker than any usual
// panel, well short of a window's content.
constexpr double kEdgeBand = 96;
// How far a bar reaches past a click at least: half of a small bar's thickness plus an icon's.
constexpr double kBarPastClick = 24;

// Keeps [start, start + length) inside [low + margin, high - margin] where it fits, preferring the
// low edge when it cannot.
double keptInside(double start, double length, double low, double high) {
    start = std::min(start, high - length - kMargin);
    return std::max(start, low + kMargin);
}

// Keeps [start, start + length) inside [low, high] where it fits, preferring the low edge.
double keptWithin(double start, double length, double low, double high) {
    return std::max(std::min(start, high - length), low);
}

enum class Edge { top, bottom, left, right };

// How far the bar along `edge` reaches into the screen, if the click is in one.
struct Bar {
    Edge edge;
    double depth;
};

double distanceTo(Edge edge, QPointF point, QRectF screen) {
    switch (edge) {
        case Edge::top:
            return point.y() - screen.top();
        case Edge::bottom:
            return screen.top() + screen.height() - point.y();
        case Edge::left:
            return point.x() - screen.left();
        case Edge::right:
            return screen.left() + screen.width() - point.x();
    }
    return 0;
}

// What `available` leaves out of `screen` along `edge`.
double reserved(Edge edge, QRectF available, QRectF screen) {
    switch (edge) {
        case Edge::top:
            return available.top() - screen.top();
        case Edge::bottom:
            return (screen.top() + screen.height()) - (available.top() + available.height());
        case Edge::left:
            return available.left() - screen.left();
        case Edge::right:
            return (screen.left() + screen.width()) - (available.left() + available.width());
    }
    return 0;
}

std::optional<Bar> barOf(QPointF click, QRectF available, QRectF screen) {
    constexpr std::array kEdges = {Edge::top, Edge::bottom, Edge::left, Edge::right};
    // A panel the work area leaves out, with the click in it.
    for (const Edge edge : kEdges) {
        const double depth = reserved(edge, available, screen);
        const double distance = distanceTo(edge, click, screen);
        if (depth > 0 && distance >= 0 && distance <= depth) {
            return Bar{edge, depth};
        }
    }
    // Else a bar along the nearer of the top and bottom edges, or of the sides (bars lie along
    // the top or bottom far more often, so a click in a corner is in one of those).
    for (const auto& [first, second] :
         {std::pair{Edge::top, Edge::bottom}, std::pair{Edge::left, Edge::right}}) {
        const Edge edge =
            distanceTo(second, click, screen) < distanceTo(first, click, screen) ? second : first;
        const double distance = distanceTo(edge, click, screen);
        if (distance >= 0 && distance <= kEdgeBand) {
            return Bar{edge, std::max(reserved(edge, available, screen),
                                      distance + std::max(distance, kBarPastClick))};
        }
    }
    return std::nullopt;
}

QRectF besideTheBar(const Bar& bar, QPointF click, QSizeF size, QRectF available, QRectF screen) {
    const double w = size.width();
    const double h = size.height();
    const double availRight = available.left() + available.width();
    const double availBottom = available.top() + available.height();
    const double screenRight = screen.left() + screen.width();
    const double screenBottom = screen.top() + screen.height();
    double x = 0;
    double y = 0;
    switch (bar.edge) {
        case Edge::top:
        case Edge::bottom:
            x = keptInside(click.x() - w / 2, w, available.left(), availRight);
            y = bar.edge == Edge::top ? screen.top() + bar.depth + kDrop
                                      : screenBottom - bar.depth - kDrop - h;
            y = keptWithin(y, h, available.top(), availBottom);
            break;
        case Edge::left:
        case Edge::right:
            y = keptInside(click.y() - h / 2, h, available.top(), availBottom);
            x = bar.edge == Edge::left ? screen.left() + bar.depth + kDrop
                                       : screenRight - bar.depth - kDrop - w;
            x = keptWithin(x, w, available.left(), availRight);
            break;
    }
    return {x, y, w, h};
}

}  // namespace

double popoverRoom(const TrayPlace& place, QRectF available, QRectF screen) {
    const double top = available.top();
    const double bottom = available.top() + available.height();
    const double whole = available.height() - 2 * kMargin;
    if (const auto& icon = place.icon; icon && icon->isValid() && !icon->isEmpty()) {
        const double below = bottom - (icon->bottom() + kDrop) - kMargin;
        const double above = (icon->top() - kDrop) - top - kMargin;
        return std::max(below, above);
    }
    if (const auto bar = barOf(place.click, available, screen)) {
        const double screenBottom = screen.top() + screen.height();
        switch (bar->edge) {
            case Edge::top:
                return bottom - (screen.top() + bar->depth + kDrop) - kMargin;
            case Edge::bottom:
                return (screenBottom - bar->depth - kDrop) - top - kMargin;
            case Edge::left:
            case Edge::right:
                break;
        }
    }
    return whole;
}

QRectF popoverFrame(const TrayPlace& place, QSizeF size, QRectF available, QRectF screen) {
    const double w = size.width();
    const double h = size.height();
    if (const auto& anchor = place.icon; anchor && anchor->isValid() && !anchor->isEmpty()) {
        const double x = keptInside(anchor->center().x() - w / 2, w, available.left(),
                                    available.left() + available.width());
        double y = anchor->bottom() + kDrop;
        if (y + h > available.top() + available.height()) {
            y = anchor->top() - kDrop - h;
        }
        // Only a screen too short for the panel moves it off the icon.
        y = keptWithin(y, h, available.top(), available.top() + available.height());
        return {x, y, w, h};
    }
    if (const auto bar = barOf(place.click, available, screen)) {
        return besideTheBar(*bar, place.click, size, available, screen);
    }
    const bool panelAtBottom =
        available.bottom() < screen.bottom() && available.top() <= screen.top();
    const bool clickRight = place.click.x() >= screen.center().x();
    const double x = clickRight ? available.left() + available.width() - w - kMargin
                                : available.left() + kMargin;
    const double y = panelAtBottom ? available.top() + available.height() - h - kMargin
                                   : available.top() + kMargin;
    return {x, y, w, h};
}

}  // namespace nuvro::ui
