#include "ui/menubar/popover_panel.h"

#include "support/activity_log.h"
#include "ui/menubar/popover_placement.h"
#include "ui/theme/palette_qml.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>
#include <QtMath>

namespace nuvro::ui {
namespace {

constexpr int kFadeInMs = 140;
constexpr int kFadeOutMs = 100;
constexpr qint64 kRefocusGuardMs = 300;
constexpr int kWidth = 384;
const QUrl kSource(QStringLiteral("qrc:/nuvro/menubar/qml/PopoverView.qml"));

// A tool window, not a popup: Qt leaves popup windows out of what it tells screen readers, so a
// popup opened from the tray would be silent. Unmanaged like a popup (no frame, no placement or
// tiling by the window manager), and it grabs the pointer and keyboard while shown, so a click
// anywhere else (another app, the desktop, the tray icon itself) reaches it first and closes it,
// with or without a window manager.
//
// Wayland lets no client place a window or grab input: there the panel is a managed, frameless
// dialog whose least and greatest sizes are its size, which tiling compositors float at that size
// rather than tile; it closes when it loses the focus, as it does on X11. So is it on an X server
// that takes the focus straight back from unmanaged windows (XWayland under wlroots): there it
// could take no key and would close at once.
bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

Qt::WindowFlags panelFlags(bool managed) {
    if (managed) {
        return Qt::Dialog | Qt::FramelessWindowHint;
    }
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
           Qt::NoDropShadowWindowHint | Qt::X11BypassWindowManagerHint;
}

// A focus lost this soon after the panel showed, to no window of the app, was taken back by the
// server, not by a click elsewhere.
constexpr qint64 kFocusTakenBackMs = 400;

// Sizes `window` to `size`; on Wayland, as its only size, so that it floats.
void sizeTo(QWindow& window, QSize size, bool fixed) {
    if (fixed) {
        window.setMinimumSize(size);
        window.setMaximumSize(size);
    } else {
        window.setMinimumSize(QSize());
        constexpr int kUnbounded = (1 << 24) - 1;  // what QWindow takes for no limit
        window.setMaximumSize(QSize(kUnbounded, kUnbounded));
    }
    window.resize(size);
}

// Layouts and positioners work out their sizes when polished, which a window does only while it
// shows: what changed while the panel was hidden has not reached the content's size yet. Children
// first, so each container sizes itself from its children's new sizes.
void polishTree(QQuickItem& item) {
    const auto children = item.childItems();
    for (QQuickItem* child : children) {
        polishTree(*child);
    }
    item.ensurePolished();
}

// A wrapped text's height follows the width its layout gives it, which the next pass only
// sees: polish again until the size holds (a few passes settle any of the popover's layouts).
void settle(QQuickItem& item) {
    constexpr int kPasses = 4;
    QSizeF last(-1, -1);
    for (int pass = 0; pass < kPasses && item.size() != last; ++pass) {
        last = item.size();
        polishTree(item);
    }
}

}  // namespace

PopoverPanel::PopoverPanel(QQmlEngine& engine, Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {
    QQmlComponent component(&engine, kSource);
    QObject* made = component.create();
    content_.reset(qobject_cast<QQuickItem*>(made));
    if (content_ == nullptr) {
        delete made;
        QString errors;
        for (const auto& error : component.errors()) {
            errors += error.toString() + QLatin1Char(' ');
        }
        support::activityLog("cannot load the popover: " + errors.trimmed().toStdString());
    }
    fade_ = new QPropertyAnimation(this);
    fade_->setPropertyName("opacity");
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        if (!open_ && window_) {
            window_->hide();
            window_->setOpacity(1.0);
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
    // The window outlives this object's other members: it must not call back while they go.
    if (window_) {
        window_->disconnect(this);
        window_->removeEventFilter(this);
    }
    if (content_) {
        content_->disconnect(this);
    }
}

QQuickWindow& PopoverPanel::ensureWindow() {
    if (window_) {
        return *window_;
    }
    window_ = std::make_unique<QQuickWindow>();
    window_->setObjectName(QStringLiteral("popoverPanel"));
    window_->setTitle(QStringLiteral("NUVRO Link"));
    window_->setFlags(panelFlags(managed()));
    window_->setColor(Qt::transparent);
    // Hidden, it holds no graphics context or scene: after a closing the app keeps only its items.
    window_->setPersistentGraphics(false);
    window_->setPersistentSceneGraph(false);
    if (content_) {
        content_->setParentItem(window_->contentItem());
        // The window follows its content, as the content's height changes with what it shows.
        const auto follow = [this] { sizeTo(*window_, contentSize(), fixedSize()); };
        connect(content_.get(), &QQuickItem::widthChanged, this, follow);
        connect(content_.get(), &QQuickItem::heightChanged, this, follow);
    }
    sizeTo(*window_, contentSize(), fixedSize());
    window_->installEventFilter(this);
    connect(window_.get(), &QWindow::activeChanged, this, &PopoverPanel::activeChanged);
    connect(window_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        // The window manager closed the plain window.
        if (!visible && open_ && !reshowing_) {
            setOpen(false);
        }
    });
    fade_->setTargetObject(window_.get());
    return *window_;
}

void PopoverPanel::activeChanged() {
    if (!open_ || asWindow_) {
        return;
    }
    if (window_->isActive()) {
        wasActive_ = true;
        return;
    }
    if (!wasActive_) {
        return;
    }
    if (!managed() && sinceShown_.elapsed() < kFocusTakenBackMs &&
        QGuiApplication::focusWindow() == nullptr) {
        support::activityLog(
            "the display takes the focus back from unmanaged windows: the popover opens as a "
            "managed window");
        takenBack_ = true;
        window_->setMouseGrabEnabled(false);
        window_->setKeyboardGrabEnabled(false);
        reshowing_ = true;
        window_->hide();
        reshowing_ = false;
        window_->setFlags(panelFlags(true));
        wasActive_ = false;
        mapAt(window_->position());
        return;
    }
    sinceFocusClose_.start();
    close();
}

void PopoverPanel::mapAt(QPoint topLeft) {
    sizeTo(*window_, contentSize(), fixedSize());
    window_->setPosition(topLeft);
    window_->show();
    window_->raise();
    window_->requestActivate();
    sinceShown_.start();
    if (!managed()) {
        // Qt 6.4 grabs for popup widgets only; a popup window asks itself.
        window_->setMouseGrabEnabled(true);
        window_->setKeyboardGrabEnabled(true);
    }
}

bool PopoverPanel::managed() const {
    return onWayland() || takenBack_;
}

bool PopoverPanel::fixedSize() const {
    return !asWindow_ && managed();
}

QSize PopoverPanel::contentSize() const {
    if (content_ == nullptr) {
        return {kWidth, kWidth};
    }
    return {qCeil(content_->width()), qCeil(content_->height())};
}

void PopoverPanel::toggle(const std::optional<QRect>& anchor, std::optional<QPoint> click) {
    if (open_) {
        close();
        return;
    }
    if (sinceFocusClose_.isValid() && sinceFocusClose_.elapsed() < kRefocusGuardMs) {
        return;
    }
    open(anchor, click);
}

void PopoverPanel::open(const std::optional<QRect>& anchor, std::optional<QPoint> click) {
    QQuickWindow& window = ensureWindow();
    if (asWindow_) {
        asWindow_ = false;
        window.hide();
        window.setFlags(panelFlags(managed()));
        window.setColor(Qt::transparent);
    }
    const QPoint at = click.value_or(QCursor::pos());
    QScreen* screen = anchor ? QGuiApplication::screenAt(anchor->center()) : nullptr;
    if (screen == nullptr) {
        screen = QGuiApplication::screenAt(at);
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    TrayPlace place{.icon = std::nullopt, .click = QPointF(at)};
    if (anchor) {
        place.icon = QRectF(*anchor);
    }
    if (content_) {
        // Where the compositor places the window, all of the screen's height may be used.
        content_->setProperty(
            "maximumHeight",
            screen == nullptr ? qInf()
            : managed()       ? screen->availableGeometry().height() - 16.0
                        : popoverRoom(place, screen->availableGeometry(), screen->geometry()));
        settle(*content_);
    }
    const QSizeF size(contentSize());
    const QPointF topLeft =
        screen != nullptr
            ? popoverFrame(place, size, screen->availableGeometry(), screen->geometry()).topLeft()
            : QPointF(0, 0);
    fade_->stop();
    wasActive_ = window.isActive();
    // Placed and sized before it maps, so it shows at once where and as large as it will stay.
    window.setOpacity(0.0);
    mapAt(topLeft.toPoint());
    fade_->setDuration(kFadeInMs);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
    setOpen(true);
}

void PopoverPanel::openAsWindow() {
    QQuickWindow& window = ensureWindow();
    fade_->stop();
    if (!asWindow_) {
        window.hide();
        window.setFlags(Qt::Window);
        // Without a compositor's translucency behind it, the rounded panel sits on its own colour.
        window.setColor(toQColor(palette::bgPanel));
        asWindow_ = true;
    }
    if (content_) {
        // Room for the window manager's title bar too.
        constexpr double kFrameRoom = 64;
        const QScreen* screen = QGuiApplication::primaryScreen();
        content_->setProperty(
            "maximumHeight",
            screen != nullptr ? screen->availableGeometry().height() - kFrameRoom : qInf());
        settle(*content_);
    }
    sizeTo(window, contentSize(), false);
    window.setOpacity(1.0);
    window.show();
    window.raise();
    window.requestActivate();
    setOpen(true);
}

void PopoverPanel::close() {
    if (!open_) {
        return;
    }
    setOpen(false);
    window_->setMouseGrabEnabled(false);
    window_->setKeyboardGrabEnabled(false);
    if (asWindow_) {
        window_->hide();
        return;
    }
    fade_->stop();
    fade_->setDuration(kFadeOutMs);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    fade_->setStartValue(window_->opacity());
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
    if (watched == window_.get() && !asWindow_ && event->type() == QEvent::MouseButtonPress &&
        !QRect(QPoint(0, 0), window_->size())
             .contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        sinceFocusClose_.start();
        close();
        return true;
    }
    if (watched == window_.get() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace nuvro::ui
