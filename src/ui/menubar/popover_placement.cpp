#include "ui/menubar/popover_placement.h"

#include <algorithm>

namespace nuvro::ui {
namespace {

constexpr double kMargin = 8;
constexpr double kDrop = 6;

// Keeps [start, start + length) inside [low + margin, high - margin] where it fits, preferring the
// low edge when it cannot.
double keptInside(double start, double length, double low, double high) {
    start = std::min(start, high - length - kMargin);
    return std::max(start, low + kMargin);
}

}  // namespace

QRectF popoverFrame(const std::optional<QRectF>& anchor, QSizeF size, QRectF available,
                    QRectF screen, QPointF cursor) {
    const double w = size.width();
    const double h = size.height();
    if (anchor && anchor->isValid() && !anchor->isEmpty()) {
        const double x = keptInside(anchor->center().x() - w / 2, w, available.left(),
                                    available.left() + available.width());
        double y = anchor->bottom() + kDrop;
        if (y + h > available.top() + available.height()) {
            y = anchor->top() - kDrop - h;
        }
        // Only a screen too short for the panel moves it off the icon.
        y = std::max(std::min(y, available.top() + available.height() - h), available.top());
        return {x, y, w, h};
    }
    const bool panelAtBottom =
        available.bottom() < screen.bottom() && available.top() <= screen.top();
    const bool cursorRight = cursor.x() >= screen.center().x();
    const double x = cursorRight ? available.left() + available.width() - w - kMargin
                                 : available.left() + kMargin;
    const double y = panelAtBottom ? available.top() + available.height() - h - kMargin
                                   : available.top() + kMargin;
    return {x, y, w, h};
}

}  // namespace nuvro::ui
