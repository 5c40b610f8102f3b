#include "ui/menubar/status_item.h"

#include "support/callbacks.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QScreen>

#include <chrono>
#include <climits>
#include <cmath>

namespace nuvro::ui {

namespace {

constexpr int kDebounceMs = 80;
constexpr int kMinuteMs = 30'000;
constexpr int kFrameMs = static_cast<int>(kFrameSeconds * 1000);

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
    animTimer_.setSingleShot(true);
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

void StatusItemController::setPanelScheme(std::optional<PanelScheme> scheme) {
    if (scheme != panelScheme_) {
        panelScheme_ = scheme;
        redraw();
    }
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
    readModel();
    showFrame();
}

void StatusItemController::readModel() {
    state_ = iconState(model_.device(), model_.menuWindow(), wallNow());
    if (entersRed(lastLevel_, state_.look)) {
        // Queued, so the shake starts after this redraw (and any animation frame it belongs to).
        QTimer::singleShot(0, this, [this] { startAnimation(Animation::shake); });
    }
    lastLevel_ = shownLevel(state_.look);
    // Only the countdown at the limit moves with the clock.
    if (state_.look != Look::limit) {
        minuteTimer_.stop();
    } else if (!minuteTimer_.isActive()) {
        minuteTimer_.start();
    }

    double scale = 1;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        scale = std::max(1.0, screen->devicePixelRatio());
    }
#if defined(__APPLE__)
    // The menu bar tints a mask image to suit its appearance: neutral looks are drawn black.
    const QColor templateColor(Qt::black);
    const QColor edge;
#else
    // Linux trays do not tint icons, nor say what colour their panel is: the neutral looks take
    // an ink that reads on the desktop's scheme, or on any panel when that is not known.
    const PanelInk ink = panelInk(panelScheme_);
    const QColor templateColor = ink.color;
    const QColor edge = ink.edge;
#endif
    const QString shown = text();
    frames_.setLook(state_.look, shown, model_.menuShows(), scale, templateColor, state_.dim, edge);
    const QString tip =
        (model_.demo() ? QStringLiteral("NUVRO (Demo) ") : QStringLiteral("NUVRO ")) + shown;
    if (tray_.toolTip() != tip) {
        tray_.setToolTip(tip);
    }
}

void StatusItemController::showFrame() {
    QIcon icon;
    if (shake_ == 0 && (blinkFrame_ != IconFrames::kRest || openness_ == 1)) {
        if (const QImage& kept = frames_.image(blinkFrame_); kept.cacheKey() != shownKey_) {
            image_ = kept;
            icon = frames_.icon(blinkFrame_);
        }
    } else {
        // A shake, or the eyes a shake caught mid-blink: seldom, drawn as it comes.
        IconFrames::Picture picture = frames_.draw(openness_, shake_);
        image_ = std::move(picture.image);
        icon = std::move(picture.icon);
        ++shakeDrawn_;
    }
    if (!icon.isNull()) {
        shownKey_ = image_.cacheKey();
        tray_.setIcon(icon);
        ++redrawCount_;
    }
    emit redrawn();
}

void StatusItemController::scheduleBlink() {
    blinkTimer_.stop();
    const double seconds = blinkDelayForTest_ ? blinkDelayForTest_() : blinkDelaySeconds(random_);
    const double ms = std::clamp(std::round(seconds * 1000), 0.0, static_cast<double>(INT_MAX));
    // A delay of seconds is kept to the whole second, where the program's other whole-second
    // timer (the command channel's check) fires too: a blink then starts in a wake-up the
    // program has anyway. Shorter delays (tests, benchmarks) stay as asked.
    blinkTimer_.setTimerType(ms >= 2000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    blinkTimer_.start(static_cast<int>(ms));
}

void StatusItemController::blinkFired() {
    ++blinkChecks_;
    // One pass over the model per blink, not one per frame (a pass works out the menu window of
    // every provider shown): the frames show pictures of the look it read, and a change of the
    // model meanwhile redraws as always.
    readModel();
    if (state_.awake) {
        startAnimation(Animation::blink);
    } else {
        showFrame();
    }
    scheduleBlink();
}

void StatusItemController::startAnimation(Animation animation) {
    // The values the interrupted animation set stay until this one moves them or ends.
    animTimer_.stop();
    animation_ = animation;
    animStart_ = steadyNow();
    if (animation == Animation::blink) {
        // The first frame shows at once, as if the blink began a frame ago: the wake-up that
        // starts it is also its first frame.
        const BlinkFrame first = blinkFrames().front();
        animStart_ -= first.at;
        blinkFrame_ = 0;
        openness_ = first.openness;
        showFrame();
        animTimer_.start(static_cast<int>(std::lround((blinkFrames()[1].at - first.at) * 1000)));
        return;
    }
    blinkFrame_ = IconFrames::kRest;
    animTimer_.start(kFrameMs);
}

void StatusItemController::animationTick() {
    const double elapsed = steadyNow() - animStart_;
    if (animation_ == Animation::blink) {
        const auto frames = blinkFrames();
        const int due = std::max(dueBlinkFrame(elapsed), blinkFrame_);
        if (static_cast<std::size_t>(due) + 1 >= frames.size()) {
            finishAnimation();  // the last frame is the eyes at rest
            return;
        }
        if (due != blinkFrame_) {
            blinkFrame_ = due;
            openness_ = frames[static_cast<std::size_t>(due)].openness;
            showFrame();
        }
        // Wakes when the next frame is due, not before.
        const double wait = frames[static_cast<std::size_t>(due) + 1].at - elapsed;
        animTimer_.start(static_cast<int>(std::clamp(std::ceil(wait * 1000), 1.0, 1000.0)));
        return;
    }
    if (animation_ == Animation::shake) {
        const double t = std::clamp(elapsed / kShakeSeconds, 0.0, 1.0);
        shake_ = shakeOffset(t);
        showFrame();
        if (t < 1) {
            animTimer_.start(kFrameMs);
            return;
        }
    }
    finishAnimation();
}

void StatusItemController::finishAnimation() {
    animTimer_.stop();
    animation_ = Animation::none;
    blinkFrame_ = IconFrames::kRest;
    openness_ = 1;
    shake_ = 0;
    showFrame();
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
