#include "ui/menubar/popover_panel.h"

#include "support/activity_log.h"
#include "ui/menubar/popover_placement.h"
#include "ui/theme/palette_qml.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

namespace nuvro::ui {
namespace {

constexpr int kFadeInMs = 140;
constexpr int kFadeOutMs = 100;
constexpr qint64 kRefocusGuardMs = 300;
const QUrl kSource(QStringLiteral("qrc:/nuvro/menubar/qml/PopoverView.qml"));

// A tool window, not a popup: Qt leaves popup windows out of what it tells screen readers, so a
// popup opened from the tray would be silent. Unmanaged like a popup (no frame, no placement or
// tiling by the window manager), and it grabs the pointer and keyboard while shown, so a click
// anywhere else (another app, the desktop, the tray icon itself) reaches it first and closes it,
// with or without a window manager.
Qt::WindowFlags panelFlags() {
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
           Qt::NoDropShadowWindowHint | Qt::X11BypassWindowManagerHint;
}

}  // namespace

PopoverPanel::PopoverPanel(QQmlEngine& engine, Hooks hooks, QObject* parent)
    : QObject(parent),
      hooks_(std::move(hooks)),
      view_(std::make_unique<QQuickView>(&engine, nullptr)) {
    view_->setObjectName(QStringLiteral("popoverPanel"));
    view_->setTitle(QStringLiteral("NUVRO Link"));
    view_->setFlags(panelFlags());
    view_->setColor(Qt::transparent);
    // Hidden, it holds no graphics context or scene: at rest the app keeps only its items.
    view_->setPersistentGraphics(false);
    view_->setPersistentSceneGraph(false);
    view_->setResizeMode(QQuickView::SizeViewToRootObject);
    view_->setSource(kSource);
    if (view_->status() != QQuickView::Ready) {
        QString errors;
        for (const auto& error : view_->errors()) {
            errors += error.toString() + QLatin1Char(' ');
        }
        support::activityLog("cannot load the popover: " + errors.trimmed().toStdString());
    }
    view_->installEventFilter(this);
    connect(view_.get(), &QWindow::activeChanged, this, [this] {
        if (open_ && !asWindow_ && !view_->isActive()) {
            sinceFocusClose_.start();
            close();
        }
    });
    connect(view_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        // The window manager closed the plain window.
        if (!visible && open_) {
            setOpen(false);
        }
    });
    fade_ = new QPropertyAnimation(view_.get(), "opacity", this);
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        if (!open_) {
            view_->hide();
            view_->setOpacity(1.0);
        }
    });
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] {
        if (hooks_.tick) {
            hooks_.tick();
        }
    });
}

PopoverPanel::~PopoverPanel() {
    // The view outlives this object's other members: it must not call back while they go.
    view_->disconnect(this);
    view_->removeEventFilter(this);
}

void PopoverPanel::toggle(const std::optional<QRect>& anchor) {
    if (open_) {
        close();
        return;
    }
    if (sinceFocusClose_.isValid() && sinceFocusClose_.elapsed() < kRefocusGuardMs) {
        return;
    }
    open(anchor);
}

void PopoverPanel::open(const std::optional<QRect>& anchor) {
    if (asWindow_) {
        asWindow_ = false;
        view_->hide();
        view_->setFlags(panelFlags());
        view_->setColor(Qt::transparent);
    }
    QScreen* screen = anchor ? QGuiApplication::screenAt(anchor->center()) : nullptr;
    const QPoint cursor = QCursor::pos();
    if (screen == nullptr) {
        screen = QGuiApplication::screenAt(cursor);
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QSizeF size = view_->rootObject() != nullptr
                            ? QSizeF(view_->rootObject()->width(), view_->rootObject()->height())
                            : QSizeF(view_->size());
    std::optional<QRectF> anchorF;
    if (anchor) {
        anchorF = QRectF(*anchor);
    }
    const QRectF frame =
        screen != nullptr
            ? popoverFrame(anchorF, size, screen->availableGeometry(), screen->geometry(), cursor)
            : QRectF(QPointF(0, 0), size);
    fade_->stop();
    view_->setPosition(frame.topLeft().toPoint());
    view_->setOpacity(0.0);
    view_->show();
    view_->raise();
    view_->requestActivate();
    // Qt 6.4 grabs for popup widgets only; a popup window asks itself.
    view_->setMouseGrabEnabled(true);
    view_->setKeyboardGrabEnabled(true);
    fade_->setDuration(kFadeInMs);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
    setOpen(true);
}

void PopoverPanel::openAsWindow() {
    fade_->stop();
    if (!asWindow_) {
        view_->hide();
        view_->setFlags(Qt::Window);
        // Without a compositor's translucency behind it, the rounded panel sits on its own colour.
        view_->setColor(toQColor(palette::bgPanel));
        asWindow_ = true;
    }
    view_->setOpacity(1.0);
    view_->show();
    view_->raise();
    view_->requestActivate();
    setOpen(true);
}

void PopoverPanel::close() {
    if (!open_) {
        return;
    }
    setOpen(false);
    view_->setMouseGrabEnabled(false);
    view_->setKeyboardGrabEnabled(false);
    if (asWindow_) {
        view_->hide();
        return;
    }
    fade_->stop();
    fade_->setDuration(kFadeOutMs);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    fade_->setStartValue(view_->opacity());
    fade_->setEndValue(0.0);
    fade_->start();
}

void PopoverPanel::setOpen(bool open) {
    if (open_ == open) {
        return;
    }
    open_ = open;
    if (hooks_.setFastStat) {
        hooks_.setFastStat(open);
    }
    if (open) {
        if (hooks_.tick) {
            hooks_.tick();
        }
        tick_.start();
        emit opened();
    } else {
        tick_.stop();
        emit closed();
    }
}

bool PopoverPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_.get() && !asWindow_ && event->type() == QEvent::MouseButtonPress &&
        !QRect(QPoint(0, 0), view_->size())
             .contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        sinceFocusClose_.start();
        close();
        return true;
    }
    if (watched == view_.get() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace nuvro::ui
