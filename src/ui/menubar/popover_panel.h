#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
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

    /// Makes the view's items at once on `engine` (which `App` is attached to); the window that
    /// shows them is made on the first opening. A Qt Quick window, even one never shown, loads
    /// the graphics driver (with a software one, a compiler and a thread per core) and keeps it
    /// for good, which a tray app that may never be opened should not hold.
    PopoverPanel(QQmlEngine& engine, Hooks hooks, QObject* parent = nullptr);
    ~PopoverPanel() override;

    /// Opens under `anchor` (the tray icon's screen rectangle; none when the host does not say),
    /// else by `click` (where the tray host says it was clicked; the pointer when none), or
    /// closes when open.
    void toggle(const std::optional<QRect>& anchor, std::optional<QPoint> click = std::nullopt);
    void open(const std::optional<QRect>& anchor, std::optional<QPoint> click = std::nullopt);
    /// Fades out and hides; the fast status mode goes off at once.
    void close();
    /// Shows the content as an ordinary, decorated window (for desktops without a tray).
    void openAsWindow();
    bool isOpen() const { return open_; }
    /// The window, once the panel has first opened.
    QQuickWindow* window() const { return window_.get(); }
    /// The view's root item (none when the view could not be loaded).
    QQuickItem* content() const { return content_.get(); }

signals:
    void opened();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickWindow& ensureWindow();
    /// The content's size in whole pixels; the window always takes it.
    QSize contentSize() const;
    /// Closes the panel when it loses a focus it had; where the display took that focus straight
    /// back, shows it again as a managed window instead.
    void activeChanged();
    /// Sizes the window to its content, places it at `topLeft`, shows it and asks for the focus
    /// (and, unmanaged, the pointer and keyboard).
    void mapAt(QPoint topLeft);
    /// Whether the panel is a window the window manager manages: on Wayland, and where the
    /// display took the focus back from it unmanaged.
    bool managed() const;
    /// Whether the window's size is its only one (the managed panel).
    bool fixedSize() const;
    void setOpen(bool open);

    Hooks hooks_;
    std::unique_ptr<QQuickWindow> window_;
    // Goes before the window, whose content item it sits in.
    std::unique_ptr<QQuickItem> content_;
    QPropertyAnimation* fade_ = nullptr;
    QTimer tick_;
    bool open_ = false;
    bool asWindow_ = false;
    // Whether the panel has had the focus since it opened.
    bool wasActive_ = false;
    // The display took the focus back from the unmanaged panel: it is managed for this run.
    bool takenBack_ = false;
    bool reshowing_ = false;
    QElapsedTimer sinceShown_;
    // A click on the icon first takes the focus from the panel (closing it) and then toggles:
    // the toggle right after such a close must not open it again.
    QElapsedTimer sinceFocusClose_;
};

}  // namespace nuvro::ui
