/*
 * Shows a view file in a fixed-size top-level window that exists only around the time it is
 * visible. `open` builds and loads the view when there is none, then shows it; hiding it, by
 * whatever route, fires a handler that emits `closed` and queues `release` to drop it. A null
 * `view_` means no window, so the next `open` loads the source afresh.
 */
#include "ui/shell/quick_window.h"

#include "support/activity_log.h"
#include "ui/theme/palette_qml.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QTimer>

namespace nuvro::ui {

QuickWindow::QuickWindow(QQmlEngine& engine, Options options, QObject* parent)
    : QObject(parent), engine_(engine), options_(std::move(options)) {}

QuickWindow::~QuickWindow() = default;

bool QuickWindow::isOpen() const {
    return view_ && view_->isVisible();
}

void QuickWindow::open() {
    if (!view_) {
        view_ = std::make_unique<QQuickView>(&engine_, nullptr);
        view_->setObjectName(options_.objectName);
        view_->setTitle(options_.title);
        view_->setColor(toQColor(palette::bgDeep));
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->setMinimumSize(options_.size);
        view_->setMaximumSize(options_.size);
        view_->resize(options_.size);
        view_->setSource(options_.source);
        // A view still loading counts as a failure too, so the source must load at once, as a
        // local or resource file does.
        if (view_->status() != QQuickView::Ready) {
            QString errors;
            for (const auto& error : view_->errors()) {
                errors += error.toString() + QLatin1Char(' ');
            }
            support::activityLog("cannot show " + options_.title.toStdString() + ": " +
                                 errors.trimmed().toStdString());
            view_.reset();
            return;
        }
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // For a 400 by 300 window, the top left corner goes 200 left of and 150 above the
            // centre.
            view_->setPosition(area.center() -
                               QPoint(options_.size.width() / 2, options_.size.height() / 2));
        }
        connect(view_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible) {
                // Dropped after the event that hid it has been handled.
                QTimer::singleShot(0, this, [this] { release(); });
                emit closed();
            }
        });
    }
    view_->show();
    view_->raise();
    view_->requestActivate();
    emit opened();
}

void QuickWindow::close() {
    if (view_) {
        view_->close();
    }
}

void QuickWindow::release() {
    // `open` may have shown the same view again before this queued call ran; it must then stay.
    if (view_ && !view_->isVisible()) {
        view_.reset();
    }
}

}  // namespace nuvro::ui
