#pragma once

#include "app/lifecycle.h"
#include "ui/twin/twin_hub.h"

#include <QObject>
#include <QRect>
#include <QTimer>

#include <memory>
#include <optional>

class QQmlEngine;

namespace nuvro::app {
class App;
class SettingsRouter;
enum class SettingsTab;
}  // namespace nuvro::app

namespace nuvro::platform {
class ColorSchemeWatcher;
}

namespace nuvro::ui {

class PopoverPanel;
class QuickWindow;
class StatusItemController;
class TwinHub;

/// The desktop app's face: the tray icon, the popover, the settings and welcome windows, and what
/// a second copy's request to show the app opens. Where no tray exists, the
/// popover's content opens as an ordinary window instead (at start and on reopen), so the app is
/// never invisible.
///
/// Thread safety: main thread only; made after the QApplication.
class DesktopShell final : public QObject, public app::DesktopFace {
    Q_OBJECT

public:
    /// What makes the twins' pages, once the hub exists; none shows no twin (the drawn stand-in
    /// stays).
    using TwinMaker =
        std::function<TwinPageMaker(TwinHub& hub, std::function<void(const std::string&)> log)>;

    explicit DesktopShell(TwinMaker twinMaker = nullptr);
    ~DesktopShell() override;

    void tellRunningCopy(const std::filesystem::path& runtimeFolder) override;
    void registerFonts() override;
    void start(app::FaceServices services) override;
    void stop() override;
    void showPopover() override;
    app::TwinBridge* twin() override;

    /// Opens the settings window on `tab` (the one last selected when none).
    void openSettings(std::optional<app::SettingsTab> tab);
    void openWelcome();
    /// What a second copy's request does: the settings window, or the popover's window without
    /// a tray.
    void reopen() override;

    // For tests and benchmarks.
    app::App& app() const { return *app_; }
    PopoverPanel* panel() const { return panel_.get(); }
    QuickWindow* settingsWindow() const { return settings_.get(); }
    StatusItemController* statusItem() const { return status_.get(); }
    TwinHub& twinHub() const { return *twin_; }

private:
    /// With no window shown: hands the memory the closed windows freed back to the system.
    void rest();
    void togglePanel();
    /// The tray icon's screen rectangle, when the tray host tells it.
    std::optional<QRect> trayAnchor() const;
    /// How recent a StatusNotifierItem host's click must be to place the popover: its call comes
    /// just before the icon reports it, so an older one was another click's.
    static constexpr int kClickMs = 2000;
    std::optional<app::FaceServices> services_;
    // Made with the shell, so the model can be given it; it outlives the views and the engine.
    std::unique_ptr<TwinHub> twin_;
    TwinMaker twinMaker_;
    std::unique_ptr<app::SettingsRouter> router_;
    // What the views bind to; it outlives the engine.
    std::unique_ptr<app::App> app_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<PopoverPanel> panel_;
    std::unique_ptr<StatusItemController> status_;
    // What the desktop says of its panels' brightness, for the tray's ink (Linux).
    std::unique_ptr<platform::ColorSchemeWatcher> scheme_;
    std::unique_ptr<QuickWindow> settings_;
    std::unique_ptr<QuickWindow> welcome_;
    QTimer settingsTick_;
    /// Runs a little after the last window closed: see `rest`.
    QTimer resting_;
    bool trayAvailable_ = false;
};

}  // namespace nuvro::ui
