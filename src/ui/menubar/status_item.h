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
/// redrawn 80 ms after a burst of model changes and, while the limit's countdown shows, every
/// 30 s so it stays fresh. The eyes blink at random while the device is awake and shake once on
/// each entry into the red zone.
///
/// Every icon handed over costs the tray host a repaint (XEmbed: a paint and an X round trip; a
/// StatusNotifierItem: a D-Bus signal, the host fetching the pixmaps, on some hosts a PNG file
/// written), so only a picture that differs from the shown one is handed over. A blink's frames
/// are drawn once per look and kept (`IconFrames`); a rare shake draws its own. A blink reads the
/// model once, as it starts: the frames after it hand over kept pictures and read nothing.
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
    /// The number is drawn faint (every figure shown is stale), as the last pass read it.
    bool dim() const { return state_.dim; }
    double openness() const { return openness_; }
    double shake() const { return shake_; }
    /// A blink or a shake runs.
    bool animating() const { return animation_ != Animation::none; }
    Animation animation() const { return animation_; }
    /// The half-minute redraw runs (only while the limit's countdown shows).
    bool countdownTicking() const { return minuteTimer_.isActive(); }
    /// A blink is scheduled (always, once constructed).
    bool blinkPending() const { return blinkTimer_.isActive(); }
    /// Times the blink timer fired, whether or not the eyes blinked.
    int blinkChecks() const { return blinkChecks_; }
    /// Icons handed to the tray so far, animation frames included; a picture the tray already
    /// shows is not handed over again.
    int redrawCount() const { return redrawCount_; }
    /// Pictures painted so far (a kept blink frame is painted once per look).
    int picturesDrawn() const { return frames_.drawn() + shakeDrawn_; }
    QImage currentImage() const { return image_; }
    QSystemTrayIcon& trayIcon() { return tray_; }
    QMenu& contextMenu() { return menu_; }
    /// Where the host shows the icon, in screen coordinates; empty when it does not say.
    QRect iconGeometry() const { return tray_.geometry(); }

    /// The brightness of the panel the icon sits on, as the desktop tells it (Linux; none: not
    /// known). The neutral looks are drawn to read on it (`panelInk`).
    void setPanelScheme(std::optional<PanelScheme> scheme);

    /// Replaces the random blink delay (seconds per call) and reschedules the next blink with it.
    void setBlinkDelayForTest(std::function<double()> seconds);
    /// Replaces the steady clock the animations read (seconds, any origin).
    void setClockForTest(std::function<double()> seconds);

signals:
    /// After every pass over the model and every animation frame, whether or not the picture
    /// changed.
    void redrawn();

private Q_SLOTS:
    void modelChanged();

private:
    /// A pass over the model, then the picture of the current frame.
    void redraw();
    /// Reads the look, text and tooltip from the model and sets the frames' look.
    void readModel();
    /// Hands the picture of the current animation values to the tray unless it already shows
    /// it; reads nothing of the model (an animation frame costs no pass over it).
    void showFrame();
    void scheduleBlink();
    void blinkFired();
    void startAnimation(Animation animation);
    void animationTick();
    void finishAnimation();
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
    IconFrames frames_;
    QImage image_;
    qint64 shownKey_ = 0;  // the cache key of the picture the tray shows
    int blinkFrame_ = IconFrames::kRest;
    int shakeDrawn_ = 0;
    double openness_ = 1.0;
    double shake_ = 0.0;
    app::Level lastLevel_ = app::Level::calm;
    Animation animation_ = Animation::none;
    double animStart_ = 0;
    int redrawCount_ = 0;
    int blinkChecks_ = 0;

    QElapsedTimer steady_;
    std::function<double()> clockForTest_;
    std::optional<PanelScheme> panelScheme_;
    std::mt19937 random_;
    std::function<double()> blinkDelayForTest_;
};

}  // namespace nuvro::ui
