#pragma once

#include "app/model/app_model.h"
#include "ui/menubar/status_icon.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <random>

namespace nuvro::ui {

/// The app's tray icon. It follows the model (never changes it): two eyes and/or a short text,
/// redrawn 80 ms after a burst of model changes and every 30 s so countdowns stay fresh. The eyes
/// blink at random while the device is awake and shake once on each entry into the red zone.
/// A left click calls `toggle`; the context menu is always set, for hosts that never report
/// clicks.
///
/// QSystemTrayIcon has no accessibility API: the tooltip ("NUVRO 42%") carries the description a
/// screen reader reads from the tray host.
///
/// Owns its QSystemTrayIcon, menu and timers; holds `model` by reference (it must outlive this).
/// Thread safety: main thread only (needs a QApplication).
class StatusItemController final : public QObject {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> toggle;        ///< left click: show or hide the popover
        std::function<void()> openPopover;   ///< menu "Open NUVRO Link"
        std::function<void()> openSettings;  ///< menu "Settings…"
        std::function<void()> quit;          ///< menu "Quit"
        /// Wall-clock seconds since 1970 for the limit countdown; empty uses the system clock.
        std::function<double()> now;
    };

    /// Which animation runs, if any.
    enum class Animation { none, blink, shake };

    /// Draws the icon at once and schedules the first blink; the icon stays hidden until show().
    StatusItemController(app::AppModel& model, Callbacks callbacks, QObject* parent = nullptr);
    ~StatusItemController() override;

    /// Puts the icon in the tray.
    void show();

    // Read-outs (for the shell and tests).
    Look look() const { return state_.look; }
    QString text() const { return QString::fromStdString(state_.text); }
    double openness() const { return openness_; }
    double shake() const { return shake_; }
    /// The frame timer runs (only during a blink or a shake).
    bool animating() const { return animTimer_.isActive(); }
    Animation animation() const { return animation_; }
    /// A blink is scheduled (always, once constructed).
    bool blinkPending() const { return blinkTimer_.isActive(); }
    /// Times the blink timer fired, whether or not the eyes blinked.
    int blinkChecks() const { return blinkChecks_; }
    /// Icons built so far, animation frames included.
    int redrawCount() const { return redrawCount_; }
    QImage currentImage() const { return image_; }
    QSystemTrayIcon& trayIcon() { return tray_; }
    QMenu& contextMenu() { return menu_; }
    /// Where the host shows the icon, in screen coordinates; empty when it does not say.
    QRect iconGeometry() const { return tray_.geometry(); }

    /// Replaces the random blink delay (seconds per call) and reschedules the next blink with it.
    void setBlinkDelayForTest(std::function<double()> seconds);
    /// Replaces the steady clock the animations read (seconds, any origin).
    void setClockForTest(std::function<double()> seconds);

signals:
    /// After every icon rebuild.
    void redrawn();

private Q_SLOTS:
    void modelChanged();

private:
    void redraw();
    void scheduleBlink();
    void blinkFired();
    void startAnimation(Animation animation);
    void animationTick();
    double steadyNow() const;
    double wallNow() const;

    app::AppModel& model_;
    Callbacks callbacks_;
    QMenu menu_;  // before tray_, so the icon never points at a destroyed menu
    QSystemTrayIcon tray_;

    QTimer debounce_;
    QTimer minuteTimer_;
    QTimer blinkTimer_;
    QTimer animTimer_;

    IconState state_;
    QImage image_;
    double openness_ = 1.0;
    double shake_ = 0.0;
    app::Level lastLevel_ = app::Level::calm;
    Animation animation_ = Animation::none;
    double animStart_ = 0;
    int redrawCount_ = 0;
    int blinkChecks_ = 0;

    QElapsedTimer steady_;
    std::function<double()> clockForTest_;
    std::mt19937 random_;
    std::function<double()> blinkDelayForTest_;
};

}  // namespace nuvro::ui
