/*
 * Builds and wires the app's desktop windows around one QQmlEngine, and decides which of them
 * opens for a tray click, a menu choice or a request from outside. start() does the assembly: it
 * stores the services, makes the router and the app object, attaches that object and the twin hub
 * to the engine, then makes the views and last the tray controller. The callbacks reach their
 * targets through members of the shell, so those must exist before an event can run them. Whether
 * a tray was found at start decides between an anchored popover and an ordinary window. Closing a
 * window arms a shared timer that later trims the heap.
 */
#include "ui/shell/desktop_shell.h"

#include "app/cli/command_channel.h"
#include "app/model/app_model.h"
#include "app/pages/app_object.h"
#include "history/history_reader.h"
#include "platform/color_scheme.h"
#include "platform/tray_click.h"
#include "support/activity_log.h"
#include "support/locations.h"
#include "support/settings_store.h"
#include "ui/menubar/popover_panel.h"
#include "ui/menubar/status_item.h"
#include "ui/shell/quick_window.h"
#include "ui/theme/fonts.h"
#include "ui/theme/palette_qml.h"
#include "ui/twin/twin_hub.h"

#include <QQmlEngine>
#include <QSystemTrayIcon>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nuvro::ui {
namespace {

void log(const std::string& message) {
    support::activityLog(message);
}

}  // namespace

DesktopShell::DesktopShell(TwinMaker twinMaker)
    : twin_(std::make_unique<TwinHub>(nullptr)), twinMaker_(std::move(twinMaker)) {}

// The tray controller goes first because its callbacks use the panel and the settings window. The
// app object follows the engine, whose pages bind to it. The router that the app object refers to,
// and the twin hub, are members and go after this body.
DesktopShell::~DesktopShell() {
    // Views go before the engine that made them.
    status_.reset();
    settings_.reset();
    welcome_.reset();
    panel_.reset();
    engine_.reset();
    app_.reset();
}

void DesktopShell::tellRunningCopy(const std::filesystem::path& runtimeFolder) {
    app::CommandChannel::tellRunningCopy(runtimeFolder);
}

void DesktopShell::rest() {
    // An open window ends the attempt without rearming the timer; that window's own close starts
    // it again.
    if ((panel_ && panel_->isOpen()) || (settings_ && settings_->isOpen()) ||
        (welcome_ && welcome_->isOpen())) {
        return;
    }
#if defined(__GLIBC__)
    // glibc keeps what the windows' scenes and caches freed in its arenas; at rest the app
    // should cost what it needs. Other C libraries give freed pages back by themselves.
    ::malloc_trim(0);
#endif
}

app::TwinBridge* DesktopShell::twin() {
    return twin_.get();
}

void DesktopShell::registerFonts() {
    ui::registerFonts();
}

void DesktopShell::start(app::FaceServices services) {
    // The callbacks below run long after this call returns, so they read the services from the
    // member. The argument has been moved from, and `s` refers to the stored object.
    services_.emplace(std::move(services));
    app::FaceServices& s = *services_;
    registerQmlTypes();
    router_ = std::make_unique<app::SettingsRouter>();
    app_ = std::make_unique<app::App>(s.model, *router_);
    // The History page reads the store's file itself, read-only, on its own worker thread: a
    // reader per call, as a reader keeps its failure between reads.
    app_->setHistoryReader([file = support::historyFile()](double since) {
        history::HistoryReader reader(file);
        std::vector<app::HistoryPoint> points;
        for (auto& row : reader.read(since, std::nullopt)) {
            points.push_back(app::HistoryPoint{
                row.provider, std::move(row.window), static_cast<double>(row.observed), row.percent,
                row.reset ? std::optional<double>(static_cast<double>(*row.reset)) : std::nullopt,
                std::move(row.source)});
        }
        return points;
    });
    // These hooks are set before the panel and settings window exist. That works because each
    // captures the shell and looks the member up when it runs, not now.
    app_->popover()->setHooks({
        .settings =
            [this] {
                panel_->close();
                openSettings(app::SettingsTab::nuvro);
            },
        .help =
            [this] {
                panel_->close();
                services_->model.openMakerPage("/setup");
            },
        .quit = [this] { services_->quit(); },
        .connect = [this](model::Provider provider) { services_->connect(provider); },
    });
    // The hub and the app object are attached before a view is made on this engine, so the pages
    // find them when they load.
    engine_ = std::make_unique<QQmlEngine>();
    twin_->setLook({s.model.edition(), s.model.front(), s.model.back()});
    twin_->setHooks({
        .send = s.send,
        .answering = [this] { return services_->model.device().answering; },
        .log = log,
    });
    if (twinMaker_) {
        twin_->setMaker(twinMaker_(*twin_, log));
    }
    twin_->attach(*engine_);
    app_->attach(*engine_);

    panel_ = std::make_unique<PopoverPanel>(
        *engine_, PopoverPanel::Hooks{.setFastStat = s.setFastStat,
                                      .tick = [this] { services_->model.tickNow(); }});

    settings_ = std::make_unique<QuickWindow>(
        *engine_, QuickWindow::Options{
                      .source = QUrl(QStringLiteral("qrc:/nuvro/windows/qml/SettingsView.qml")),
                      .size = QSize(820, 580),
                      .title = QStringLiteral("NUVRO Link Settings"),
                      .objectName = QStringLiteral("settingsWindow"),
                  });
    settingsTick_.setInterval(1000);
    connect(&settingsTick_, &QTimer::timeout, this, [this] { services_->model.tickNow(); });
    // While the settings window is open the model ticks every second; the extra tick here
    // refreshes it at once instead of a second later.
    connect(settings_.get(), &QuickWindow::opened, this, [this] {
        services_->setFastStat(true);
        services_->model.tickNow();
        settingsTick_.start();
    });
    connect(settings_.get(), &QuickWindow::closed, this, [this] {
        settingsTick_.stop();
        services_->setFastStat(false);
        resting_.start();
    });

    welcome_ = std::make_unique<QuickWindow>(
        *engine_, QuickWindow::Options{
                      .source = QUrl(QStringLiteral("qrc:/nuvro/windows/qml/WelcomeView.qml")),
                      .size = QSize(760, 540),
                      .title = QStringLiteral("Welcome to NUVRO"),
                      .objectName = QStringLiteral("welcomeWindow"),
                  });
    // Closing the welcome in any way finishes it.
    connect(welcome_.get(), &QuickWindow::closed, this, [this] {
        services_->settings.setBoolean(support::kWelcomeDoneKey, true);
        resting_.start();
    });
    resting_.setSingleShot(true);
    resting_.setInterval(2000);  // past the popover's fade and the windows' release
    connect(&resting_, &QTimer::timeout, this, &DesktopShell::rest);
    // The overload without arguments keeps the 2000 ms interval, and starting a running timer
    // restarts it. If the popover closes at 0 s and the settings window at 1.5 s, rest() runs
    // once, at 3.5 s.
    connect(panel_.get(), &PopoverPanel::closed, &resting_, qOverload<>(&QTimer::start));

    // Asked once and kept: showPopover() and reopen() go by this answer, so a tray host that
    // appears later does not change what they open.
    trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
    platform::watchTrayClicks();
    // The welcome says how to get a tray where there is none.
    app_->welcome()->setNoTrayHint(!trayAvailable_);
    // Made after the panel and the settings window, which its callbacks use without a null check.
    status_ = std::make_unique<StatusItemController>(
        s.model, StatusItemController::Callbacks{
                     .toggle = [this] { togglePanel(); },
                     .openPopover =
                         [this] {
                             // From the menu a right click opened, which can stay up a while.
                             constexpr int kMenuMs = 60'000;
                             // A right click made 10 s ago still counts here, while togglePanel(),
                             // with its limit of 2000 ms, would not take it.
                             panel_->open(trayAnchor(), platform::recentTrayClick(kMenuMs));
                         },
                     .openSettings = [this] { openSettings(std::nullopt); },
                     .quit = [this] { services_->quit(); },
                 });
    status_->show();
#if !defined(__APPLE__)
    scheme_ = std::make_unique<platform::ColorSchemeWatcher>(QDBusConnection::sessionBus());
    connect(scheme_.get(), &platform::ColorSchemeWatcher::changed, this, [this] {
        const auto scheme = scheme_->scheme();
        // stop() drops the tray controller but leaves the watcher alive, so a scheme change can
        // still arrive with no icon to recolour.
        if (!status_) {
            return;
        }
        status_->setPanelScheme(
            scheme ? std::optional(*scheme == platform::ColorSchemeWatcher::Scheme::dark
                                       ? PanelScheme::dark
                                       : PanelScheme::light)
                   : std::nullopt);
    });
#endif
    if (!trayAvailable_) {
        log("no system tray found: NUVRO Link shows its window instead. For a tray icon, run a "
            "tray host (on GNOME, the AppIndicator and KStatusNotifierItem Support extension)");
        panel_->openAsWindow();
    }

    // A missing setting counts as not done, so a first run opens the welcome. Closing it stores
    // true, and later starts skip it.
    if (!services_->settings.boolean(support::kWelcomeDoneKey).value_or(false)) {
        openWelcome();
    }
}

void DesktopShell::stop() {
    if (panel_) {
        panel_->close();
    }
    if (settings_) {
        settings_->close();
    }
    if (status_) {
        status_.reset();
    }
}

void DesktopShell::showPopover() {
    // The services are set by start(), so a request that comes earlier is ignored instead of
    // reaching a panel that does not exist yet.
    if (!services_) {
        return;
    }
    if (!trayAvailable_) {
        panel_->openAsWindow();
        return;
    }
    panel_->open(trayAnchor(), platform::recentTrayClick(kClickMs));
}

// Needs the tray controller. A host that does not tell the icon's position yields an empty
// rectangle, which becomes no anchor, so the panel is not placed against a meaningless point.
std::optional<QRect> DesktopShell::trayAnchor() const {
    if (const QRect icon = status_->iconGeometry(); icon.isValid() && !icon.isEmpty()) {
        return icon;
    }
    return std::nullopt;
}

void DesktopShell::togglePanel() {
    panel_->toggle(trayAnchor(), platform::recentTrayClick(kClickMs));
}

void DesktopShell::openSettings(std::optional<app::SettingsTab> tab) {
    // Without a tab the router keeps its last selection, as from the tray menu; the popover's
    // settings button asks for a fixed one. The tab is set before the window opens, so it opens on
    // the right page.
    if (tab) {
        router_->setTab(*tab);
    }
    settings_->open();
}

void DesktopShell::openWelcome() {
    welcome_->open();
}

void DesktopShell::reopen() {
    if (!services_) {
        return;
    }
    if (trayAvailable_) {
        openSettings(std::nullopt);
    } else {
        panel_->openAsWindow();
    }
}

}  // namespace nuvro::ui
