#include "ui/menubar/status_item.h"

#include "support/callbacks.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <climits>
#include <cmath>

namespace nuvro::ui {

namespace {

constexpr int kDebounceMs = 80;
constexpr int kMinuteMs = 30'000;
constexpr int kFrameMs = 25;

}  // namespace

StatusItemController::StatusItemController(app::AppModel& model, Callbacks callbacks,
                                           QObject* parent)
    : QObject(parent),
      model_(model),
      callbacks_(std::move(callbacks)),
      random_(std::random_device{}()) {
    tray_.setObjectName(QStringLiteral("NUVRO"));
    menu_.setTitle(QStringLiteral("NUVRO"));

    QAction* open = menu_.addAction(QStringLiteral("Open NUVRO Link"));
    connect(open, &QAction::triggered, this,
            [this] { support::callIfSet(callbacks_.openPopover); });
    QAction* settings = menu_.addAction(QStringLiteral("Settings\u2026"));
    connect(settings, &QAction::triggered, this,
            [this] { support::callIfSet(callbacks_.openSettings); });
    menu_.addSeparator();
    QAction* quit = menu_.addAction(QStringLiteral("Quit"));
    connect(quit, &QAction::triggered, this, [this] { support::callIfSet(callbacks_.quit); });
    // Some hosts (GNOME's AppIndicator) never report clicks and only show the menu.
    tray_.setContextMenu(&menu_);
    connect(&tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    support::callIfSet(callbacks_.toggle);
                }
            });

    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounceMs);
    connect(&debounce_, &QTimer::timeout, this, &StatusItemController::redraw);
    minuteTimer_.setInterval(kMinuteMs);
    connect(&minuteTimer_, &QTimer::timeout, this, &StatusItemController::redraw);
    blinkTimer_.setSingleShot(true);
    connect(&blinkTimer_, &QTimer::timeout, this, &StatusItemController::blinkFired);
    animTimer_.setInterval(kFrameMs);
    animTimer_.setTimerType(Qt::PreciseTimer);
    connect(&animTimer_, &QTimer::timeout, this, &StatusItemController::animationTick);
    steady_.start();

    // What the icon reads: the device, the figure the number follows (it changes with the
    // figures, the chosen number and the providers shown) and what the menu bar shows.
    for (auto signal : {&app::AppModel::deviceChanged, &app::AppModel::menuFigureChanged,
                        &app::AppModel::menuShowsChanged}) {
        connect(&model_, signal, this, &StatusItemController::modelChanged);
    }

    redraw();
    scheduleBlink();
    minuteTimer_.start();
}

StatusItemController::~StatusItemController() {
    tray_.setContextMenu(nullptr);
}

void StatusItemController::show() {
    tray_.show();
}

void StatusItemController::setBlinkDelayForTest(std::function<double()> seconds) {
    blinkDelayForTest_ = std::move(seconds);
    scheduleBlink();
}

void StatusItemController::setClockForTest(std::function<double()> seconds) {
    clockForTest_ = std::move(seconds);
}

void StatusItemController::modelChanged() {
    // Not restarted on every change: a steady stream of changes must not hold the icon back.
    if (!debounce_.isActive()) {
        debounce_.start();
    }
}

void StatusItemController::redraw() {
    state_ = iconState(model_.device(), model_.menuWindow(), wallNow());
    if (entersRed(lastLevel_, state_.look)) {
        // Queued, so the shake starts after this redraw (and any animation frame it belongs to).
        QTimer::singleShot(0, this, [this] { startAnimation(Animation::shake); });
    }
    lastLevel_ = shownLevel(state_.look);

    double scale = 1;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        scale = std::max(1.0, screen->devicePixelRatio());
    }
    const bool coloured =
        state_.look == Look::red || state_.look == Look::limit || state_.look == Look::amber;
#if defined(__APPLE__)
    // The menu bar tints a mask image to suit its appearance: neutral looks are drawn black.
    const QColor templateColor(Qt::black);
#else
    // Linux trays do not tint icons: the neutral looks take the panel's text colour.
    const QColor templateColor = QGuiApplication::palette().color(QPalette::WindowText);
#endif
    const QString shown = text();
    image_ = drawStatusIcon(state_.look, shown, openness_, shake_, model_.menuShows(), scale,
                            templateColor);
    QPixmap pixmap = QPixmap::fromImage(image_);
    pixmap.setDevicePixelRatio(scale);
    QIcon icon(pixmap);
#if defined(__APPLE__)
    icon.setIsMask(!coloured);
#else
    (void)coloured;
#endif
    tray_.setIcon(icon);
    const QString tip =
        (model_.demo() ? QStringLiteral("NUVRO (Demo) ") : QStringLiteral("NUVRO ")) + shown;
    if (tray_.toolTip() != tip) {
        tray_.setToolTip(tip);
    }
    ++redrawCount_;
    emit redrawn();
}

void StatusItemController::scheduleBlink() {
    blinkTimer_.stop();
    const double seconds = blinkDelayForTest_ ? blinkDelayForTest_() : blinkDelaySeconds(random_);
    const double ms = std::clamp(std::round(seconds * 1000), 0.0, static_cast<double>(INT_MAX));
    blinkTimer_.start(static_cast<int>(ms));
}

void StatusItemController::blinkFired() {
    ++blinkChecks_;
    if (iconState(model_.device(), model_.menuWindow(), wallNow()).awake) {
        startAnimation(Animation::blink);
    }
    scheduleBlink();
}

void StatusItemController::startAnimation(Animation animation) {
    // The values the interrupted animation set stay until this one moves them or ends.
    animTimer_.stop();
    animation_ = animation;
    animStart_ = steadyNow();
    animTimer_.start();
}

void StatusItemController::animationTick() {
    const double duration = animation_ == Animation::blink ? kBlinkSeconds : kShakeSeconds;
    const double t = std::clamp((steadyNow() - animStart_) / duration, 0.0, 1.0);
    if (animation_ == Animation::blink) {
        openness_ = eyeOpenness(t);
    } else if (animation_ == Animation::shake) {
        shake_ = shakeOffset(t);
    }
    redraw();
    if (t >= 1 || animation_ == Animation::none) {
        animTimer_.stop();
        animation_ = Animation::none;
        openness_ = 1;
        shake_ = 0;
        redraw();
    }
}

double StatusItemController::steadyNow() const {
    if (clockForTest_) {
        return clockForTest_();
    }
    return static_cast<double>(steady_.nsecsElapsed()) / 1e9;
}

double StatusItemController::wallNow() const {
    if (callbacks_.now) {
        return callbacks_.now();
    }
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace nuvro::ui
