#pragma once

#include "model/usage.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nuvro::support {
class SettingsStore;
}

namespace nuvro::app {

class AppModel;
struct AppModelHooks;
class TwinBridge;

/// What the desktop face may use of the running app.
struct FaceServices {
    AppModel& model;
    support::SettingsStore& settings;
    /// The engine's fast status mode (on while the popover or the settings window shows).
    std::function<void(bool on)> setFastStat;
    /// Starts a provider's connect flow.
    std::function<void(model::Provider)> connect;
    /// Queues a line for the device (the engine's outbox).
    std::function<void(std::string line)> send;
    /// Ends the app through the normal quit path.
    std::function<void()> quit;
};

/// The tray icon, the popover and the windows, which the lifecycle starts at their place in the
/// start-up order. Headless runs have none.
class DesktopFace {
public:
    virtual ~DesktopFace() = default;
    /// A second copy, before it quits: asks the running copy to show itself.
    virtual void tellRunningCopy(const std::filesystem::path& runtimeFolder) = 0;
    /// Registers the app's fonts, before anything draws text.
    virtual void registerFonts() = 0;
    /// What a later copy's request to show the app does (see `tellRunningCopy`); only after
    /// `start`.
    virtual void reopen() = 0;
    /// Creates the popover panel and the tray icon, and opens the welcome on first use.
    virtual void start(FaceServices services) = 0;
    /// Hides every window before the app stops.
    virtual void stop() = 0;
    /// Opens the popover (as a window where there is no tray): a notification was clicked.
    virtual void showPopover() {}
    /// What the model tells the 3D twins; it must outlive the model. None where no twin shows.
    virtual TwinBridge* twin() { return nullptr; }
};

/// How the program was asked to run.
struct LaunchOptions {
    /// Engine, sources, model, log, update check and login item without any window; log lines
    /// are also printed to standard error.
    bool headless = false;
    /// Why a desktop run goes headless (no display); logged once at start.
    std::string headlessReason;
    /// The demo: sample figures and a simulated device instead of the user's accounts and
    /// NUVRO, in this private folder (the locations must already be confined to it). Nothing
    /// else of the user's is touched: no login item, old helper, connect flow or update check.
    /// It holds the single-instance lock and the command channel only in the runtime folder,
    /// only while no real copy runs, and gives them to a real copy that starts.
    std::optional<std::filesystem::path> demoFolder;
    /// The desktop face; none for headless runs.
    std::function<std::unique_ptr<DesktopFace>()> makeFace;
};

/// The process from launch to exit: the start-up order, the event loop, and the orderly stop
/// (the engine says goodbye to the device and the main thread waits 0.35 s for it). SIGTERM and
/// SIGINT end the event loop through the same path as quitting.
///
/// Thread safety: main thread only. Must be created after the Qt application object.
class Lifecycle {
public:
    explicit Lifecycle(LaunchOptions options);
    ~Lifecycle();
    Lifecycle(const Lifecycle&) = delete;
    Lifecycle& operator=(const Lifecycle&) = delete;

    /// Runs the start-up sequence and the event loop; the process's exit status.
    int run();

private:
    struct Components;

    // The steps of `run`, in their order.
    /// Takes the single-instance lock, asking a demo that holds it to give way; an exit status
    /// when this copy must stop. The demo's lock is `takeDemoLock`'s.
    std::optional<int> takeInstanceLock();
    /// The demo's try at the lock, in the runtime folder only: it never stops the demo.
    void takeDemoLock();
    void watchSignals();
    AppModelHooks modelHooks();
    /// The command channel beside the lock, for the lock holder only; before the engine is made.
    void listenForCommands();
    /// The usage sources (the demo's or the user's), the picture loader and the engine, not
    /// started.
    void makeEngine();
    /// The update check and the login item's renewal (not in the demo).
    void startUpdates();

    LaunchOptions options_;
    std::unique_ptr<Components> components_;
};

}  // namespace nuvro::app
