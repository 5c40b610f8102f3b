#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickView;
class QPropertyAnimation;

namespace nuvro::ui {

/// The popover: a frameless, translucent, always-on-top tool window 384 wide holding the popover
/// view, dropped under the tray icon; unmanaged and grabbing pointer and keyboard like a popup, but
/// of a type screen readers are told about. It closes on Escape, on a click anywhere outside it
/// (the tray icon included: a second click closes it), and when it loses the focus. Where no tray
/// exists it is shown as an ordinary window instead, which stays until the user closes it.
///
/// While open the engine's fast status mode is on and the views' clock moves every second.
///
/// Thread safety: main thread only.
class PopoverPanel final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(bool on)> setFastStat;
        /// Moves the views' clock on (the model's `tickNow`).
        std::function<void()> tick;
    };

    /// Loads the view at once, so opening costs only a frame. `engine` holds the `model` and
    /// `actions` context properties.
    PopoverPanel(QQmlEngine& engine, Hooks hooks, QObject* parent = nullptr);
    ~PopoverPanel() override;

    /// Opens under `anchor` (the tray icon's screen rectangle; none when the host does not say),
    /// or closes when open.
    void toggle(const std::optional<QRect>& anchor);
    void open(const std::optional<QRect>& anchor);
    /// Fades out and hides; the fast status mode goes off at once.
    void close();
    /// Shows the content as an ordinary, decorated window (for desktops without a tray).
    void openAsWindow();
    bool isOpen() const { return open_; }
    QQuickView* view() const { return view_.get(); }

signals:
    void opened();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setOpen(bool open);

    Hooks hooks_;
    std::unique_ptr<QQuickView> view_;
    QPropertyAnimation* fade_ = nullptr;
    QTimer tick_;
    bool open_ = false;
    bool asWindow_ = false;
    // A click on the icon first takes the focus from the panel (closing it) and then toggles:
    // the toggle right after such a close must not open it again.
    QElapsedTimer sinceFocusClose_;
};

}  // namespace nuvro::ui
