#include "app/lifecycle.h"

#include "app/cli/command_channel.h"
#include "app/cli/model_report.h"
#include "app/cli/status_report.h"
#include "app/connect/connect.h"
#include "app/demo/demo_history.h"
#include "app/demo/demo_run.h"
#include "app/model/app_model.h"
#include "app/qt_main_queue.h"
#include "app/update/installer.h"
#include "history/history_store.h"
#include "link/engine.h"
#include "link/icons.h"
#include "link/legacy_helper.h"
#include "platform/instance_lock.h"
#include "platform/isolated_picture_loader.h"
#include "platform/login_item.h"
#include "platform/move_desktop.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "platform/program_path.h"
#include "platform/signal_bridge.h"
#include "platform/sleep_watcher.h"
#include "sources/claude/claude_source.h"
#include "sources/engine_sources.h"
#include "sources/openai/openai_source.h"
#include "support/activity_log.h"
#include "support/clock.h"
#include "support/locations.h"
#include "support/settings_store.h"
#include "support/shutdown.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

namespace nuvro::app {
namespace {

constexpr int kUpdateEveryMs = 6 * 60 * 60 * 1000;

void log(const std::string& message) {
    support::activityLog(message);
}

// The connect flows read and write the model through this.
class ModelConnect final : public ConnectModel {
public:
    explicit ModelConnect(AppModel& model) : model_(model) {}
    std::optional<model::Provider> connecting() const override { return model_.connecting(); }
    void setConnecting(std::optional<model::Provider> p) override { model_.setConnecting(p); }
    bool isConnectedOrPartial(model::Provider provider) const override {
        return (provider == model::Provider::claude ? model_.claudeConn() : model_.openaiConn())
            .hasFigures();
    }

private:
    AppModel& model_;
};

// Where the desktop program that decodes pictures is missing (a broken install): every
// picture is unreadable, so the device keeps its own icons.
class NoPictures final : public link::PictureLoader {
public:
    std::optional<link::Picture> load(const std::filesystem::path&) override {
        return std::nullopt;
    }
};

// A copy that gave way lets go of the lock once it has closed its channel, within moments.
constexpr double kHandOverSeconds = 3;

// The lock at `file` once nobody holds it, trying for `kHandOverSeconds`; the last refusal
// otherwise.
support::Result<platform::InstanceLock, platform::LockFailure> lockWhenFree(
    const std::filesystem::path& file) {
    auto& clock = support::systemClock();
    const double deadline = clock.steadyNow() + kHandOverSeconds;
    for (;;) {
        auto lock = platform::InstanceLock::acquire(file);
        if (lock || lock.error().refusal != platform::LockRefusal::heldElsewhere ||
            clock.steadyNow() >= deadline) {
            return lock;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The report of what the model shows now.
std::string statusLine(const AppModel& model) {
    return reportJSON(buildReport(reportInput(model, support::systemClock().now())));
}

}  // namespace

// Everything the running app owns, in the order it is made; destroyed in reverse, so the engine
// (and its threads) go before the sources and the model they use.
struct Lifecycle::Components {
    std::unique_ptr<DesktopFace> face;
    std::optional<platform::InstanceLock> lock;
    std::unique_ptr<platform::SignalBridge> signalBridge;
    QtMainQueue main;
    support::SettingsStore& settings = support::sharedSettings();
    std::unique_ptr<platform::LoginItem> loginItem = platform::makeLoginItem();
    std::unique_ptr<platform::Opener> opener = platform::makeOpener();
    link::Engine* engine = nullptr;  // set once made; the model's hooks reach it through this
    std::unique_ptr<AppModel> model;
    std::unique_ptr<platform::Notifier> notifier;
    std::unique_ptr<ModelListener> listener;
    std::unique_ptr<sources::ClaudeSource> claude;
    std::unique_ptr<sources::OpenAISource> openai;
    std::unique_ptr<sources::EngineSources> sources;
    std::unique_ptr<DemoRun> demo;
    // Pictures are decoded by a child, the desktop program, under a time limit.
    std::unique_ptr<link::PictureLoader> pictures;
    std::unique_ptr<link::IconUploader> icons;
    std::unique_ptr<history::HistoryStore> history;
    std::unique_ptr<link::Engine> engineOwner;
    std::unique_ptr<ModelConnect> connectModel;
    std::unique_ptr<Connector> connector;
    std::unique_ptr<UpdateChecker> updates;
    std::unique_ptr<platform::SleepWatcher> sleep;
    QTimer updateTimer;
    std::function<void()> checkForUpdate;
    std::optional<link::LegacyHelper> legacyHelper;
    std::unique_ptr<CommandChannel> channel;
};

Lifecycle::Lifecycle(LaunchOptions options)
    : options_(std::move(options)), components_(std::make_unique<Components>()) {}

Lifecycle::~Lifecycle() {
    // Its requests reach the face and the model.
    components_->channel.reset();
    if (components_->engineOwner) {
        components_->engineOwner->stop();
    }
    // The views bind to the model: they go first. The model's twin goes with the face; with
    // the engine stopped nothing reaches the model, so nothing reaches the twin, after this.
    components_->face.reset();
    components_.reset();
    support::sharedActivityLog().drain();
}

std::optional<int> Lifecycle::takeInstanceLock() {
    Components& p = *components_;
    if (options_.demoFolder) {
        takeDemoLock();
        return std::nullopt;
    }
    const auto lockFile = platform::instanceLockFile();
    auto lock = platform::InstanceLock::acquire(lockFile);
    if (!lock && lock.error().refusal == platform::LockRefusal::heldElsewhere &&
        CommandChannel::askToHandOver(lockFile.parent_path())) {
        // A demo held it and gives way: the user's own copy always comes first.
        lock = lockWhenFree(lockFile);
        if (!lock) {
            log("cannot start: the demo agreed to give way but still holds " + lockFile.string() +
                "; quit the demo and start NUVRO Link again");
            return 1;
        }
        log("a demo held the command channel: it runs on, and this copy answers nuvro-link status "
            "from now on");
    }
    if (!lock) {
        if (lock.error().refusal == platform::LockRefusal::heldElsewhere) {
            if (p.face) {
                p.face->tellRunningCopy(lockFile.parent_path());
            }
            log("another NUVRO Link is already running - this copy quits");
            return 0;
        }
        if (lock.error().refusal == platform::LockRefusal::symbolicLink) {
            // Running on would let two copies share the device; somebody should look at it.
            log("cannot start: " + lock.error().detail + "; remove it and start NUVRO Link again");
            return 1;
        }
        log("single-instance check skipped: " + lock.error().detail);
    } else {
        p.lock.emplace(std::move(lock.value()));
    }
    return std::nullopt;
}

void Lifecycle::takeDemoLock() {
    Components& p = *components_;
    // The demo owns no device to share and runs beside a real copy; while none runs it holds the
    // lock only to answer nuvro-link status, so a status bar shows the demo's figures. Only in
    // the runtime folder: a lock or socket in the home would be a file of the user's.
    const auto lockFile = platform::runtimeInstanceLockFile();
    if (!lockFile) {
        log("Demo: no private runtime folder (XDG_RUNTIME_DIR), so nuvro-link status does not "
            "reach the demo");
        return;
    }
    auto lock = platform::InstanceLock::acquire(*lockFile);
    if (lock) {
        p.lock.emplace(std::move(lock.value()));
        log("Demo: nuvro-link status answers with the demo's figures until NUVRO Link starts or "
            "the demo ends");
    } else if (lock.error().refusal == platform::LockRefusal::heldElsewhere) {
        log("Demo: another NUVRO Link holds the command channel, so nuvro-link status answers from "
            "it, not from this demo");
    } else {
        log("Demo: nuvro-link status does not reach the demo: " + lock.error().detail);
    }
}

void Lifecycle::watchSignals() {
    Components& p = *components_;
    auto bridge = platform::SignalBridge::install({SIGTERM, SIGINT}, [](int) {
        // The first signal quits through the normal path; should that path ever hang, a
        // second one ends the process at once.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        QCoreApplication::quit();
    });
    if (bridge) {
        p.signalBridge = std::move(bridge.value());
    } else {
        log("cannot watch for termination signals: " + bridge.error());
    }
}

AppModelHooks Lifecycle::modelHooks() {
    Components& p = *components_;
    const bool demo = options_.demoFolder.has_value();
    AppModelHooks hooks;
    hooks.send = [&p](std::string line) { p.engine->send(std::move(line)); };
    hooks.refresh = [&p](bool renew) { p.engine->refresh(renew); };
    hooks.setLoginItem = [&p, demo](bool on) -> std::optional<std::string> {
        if (demo) {
            return "the demo does not change what starts at login";
        }
        auto outcome = p.loginItem->setEnabled(on);
        return outcome ? std::nullopt : std::optional(outcome.error());
    };
    hooks.loginItemEnabled = [&p, demo] { return !demo && p.loginItem->enabled(); };
    hooks.log = log;
    hooks.now = [] { return support::systemClock().now(); };
    hooks.connect = [&p](model::Provider provider) {
        if (!p.connector) {
            log("Demo: connecting an account is not part of the demo");
            return;
        }
        provider == model::Provider::claude ? p.connector->connectClaude()
                                            : p.connector->connectOpenAI();
    };
    hooks.reconnectClaude = [&p] {
        p.engine->allowClaudeRenewal();
        p.engine->refresh(true);
    };
    hooks.checkForUpdate = [&p] {
        if (p.checkForUpdate) {
            p.checkForUpdate();
        }
    };
    hooks.openUrl = [&p](const std::string& url) {
        if (auto opened = p.opener->openUrl(url); !opened) {
            log("could not open " + url + ": " + opened.error());
        }
    };
    hooks.makerHost = [&p] { return p.settings.makerHost(); };
    hooks.revealLog = [&p] {
        if (auto shown = p.opener->revealFile(support::logFile()); !shown) {
            log("could not show the log: " + shown.error());
        }
    };
    hooks.helperParked = [&p] { return p.legacyHelper && p.legacyHelper->parked(); };
    hooks.bringBackHelper = [&p] {
        if (!p.legacyHelper) {
            return;
        }
        // The device goes to the old helper until the next start.
        p.engine->pause();
        p.legacyHelper->restore();
    };
    hooks.notify = [&p](const Notice& notice) {
        if (p.notifier) {
            p.notifier->show(noticeTopic(notice), notice.text);
        }
    };
    return hooks;
}

void Lifecycle::makeEngine() {
    Components& p = *components_;
    const bool demo = options_.demoFolder.has_value();
    auto& clock = support::systemClock();
    link::UsageSources* usage = nullptr;
    if (demo) {
        p.demo = std::make_unique<DemoRun>(clock, *options_.demoFolder);
        usage = &p.demo->sources();
    } else {
        p.claude = std::make_unique<sources::ClaudeSource>(
            sources::ClaudeSourceConfig{.clock = clock, .settings = p.settings});
        sources::OpenAISourceConfig openaiConfig{.clock = clock, .settings = p.settings};
        openaiConfig.appVersion = appVersion();
        p.openai = std::make_unique<sources::OpenAISource>(std::move(openaiConfig));
        p.sources = std::make_unique<sources::EngineSources>(*p.claude, *p.openai);
        usage = p.sources.get();
    }
    if (const auto decoder = platform::programBeside(platform::kDesktopProgram)) {
        p.pictures = std::make_unique<platform::IsolatedPictureLoader>(*decoder);
    } else {
        log(std::string("icon pictures cannot be read: ") + platform::kDesktopProgram +
            " is not beside this program");
        p.pictures = std::make_unique<NoPictures>();
    }
    p.icons = std::make_unique<link::IconUploader>(support::iconsDir(), *p.pictures, clock, log);

    link::EngineConfig config{clock, p.main, *p.listener, *usage};
    if (p.demo) {
        config.discover = [port = p.demo->port()] { return std::vector<std::string>{port}; };
    }
    config.settings = &p.settings;
    config.appVersion = appVersion();
    config.iconPass = p.icons.get();
    // The usage history, written on the engine's usage queue; the demo's starts with a past.
    history::StoreConfig historyConfig{.file = support::historyFile()};
    if (demo) {
        historyConfig.seed = demoPast;
    }
    p.history = std::make_unique<history::HistoryStore>(std::move(historyConfig));
    config.recordUsage = [&p](const model::UsageSnapshot& usage, double now) {
        p.history->record(usage, now);
    };
    p.engineOwner = std::make_unique<link::Engine>(std::move(config));
    p.engine = p.engineOwner.get();
}

void Lifecycle::listenForCommands() {
    Components& p = *components_;
    // Only the lock holder owns the channel. It listens before the engine starts its sources,
    // so a command started with this copy finds it instead of reading (and racing) the sign-ins
    // itself; requests are served once the event loop runs, when the face and engine exist.
    if (!p.lock) {
        return;
    }
    const bool demo = options_.demoFolder.has_value();
    CommandHandlers handlers{
        .reopen =
            [&p] {
                if (p.face) {
                    p.face->reopen();
                } else {
                    log("asked to show itself: this copy runs without windows");
                }
            },
        .status = [&p] { return statusLine(*p.model); },
        .refresh =
            [&p] {
                // Fresh figures were asked for: the sources may ask their servers early (the
                // demo has none; its story answers the poll).
                if (p.claude) {
                    p.claude->requestNow();
                }
                if (p.openai) {
                    p.openai->requestNow();
                }
                p.engine->refresh(false);
            },
        .claudeFigures =
            [&p](const statusline::Figures& figures) {
                if (p.claude) {
                    p.claude->takeStatusLine(figures);
                    p.engine->refresh(false);
                }
            },
        .log = [](const std::string& line) { log(line); },
    };
    if (demo) {
        // Claude Code's figures are the user's own: the demo shows its story, so it takes none
        // (the request closes unanswered, and nuvro-statusline prints them as it always does).
        handlers.claudeFigures = nullptr;
        // A copy of the real app that starts finds the demo holding the lock: the demo gives way
        // rather than take that start for a request to show itself. Queued, since the channel
        // is answering; the socket goes first, so the new copy's socket, made only once it holds
        // the lock, is never the one removed here.
        handlers.handOver = [&p] {
            log("Demo: NUVRO Link is starting; nuvro-link status answers from it from now on");
            p.main.post([&p] {
                p.channel.reset();
                p.lock.reset();
            });
        };
    }
    p.channel = std::make_unique<CommandChannel>(std::move(handlers));
    if (auto error = p.channel->listen(p.lock->file().parent_path())) {
        if (demo) {
            // A lock the demo cannot be asked to give up would turn the real app away.
            log("Demo: nuvro-link status does not reach the demo: " + *error);
            p.channel.reset();
            p.lock.reset();
            return;
        }
        log("other programs cannot reach this copy (a second copy cannot ask it to show itself, "
            "nuvro-link status reads directly): " +
            *error);
    }
    for (auto signal :
         {&AppModel::claudeChanged, &AppModel::openaiChanged, &AppModel::claudeConnChanged,
          &AppModel::openaiConnChanged, &AppModel::deviceChanged, &AppModel::showClaudeChanged,
          &AppModel::showOpenAIChanged, &AppModel::connectingChanged}) {
        QObject::connect(p.model.get(), signal, p.channel.get(), &CommandChannel::statusChanged);
    }
}

void Lifecycle::startUpdates() {
    Components& p = *components_;
    const bool demo = options_.demoFolder.has_value();
    if (!demo) {
        p.updates =
            std::make_unique<UpdateChecker>(p.main, [&p] { return p.settings.makerHost(); });
        p.checkForUpdate = [&p] {
            p.updates->checkForUpdate(
                [&p](std::optional<Release> release) { p.model->setUpdate(std::move(release)); });
        };
        p.checkForUpdate();
        p.updateTimer.setInterval(kUpdateEveryMs);
        QObject::connect(&p.updateTimer, &QTimer::timeout, [&p] { p.checkForUpdate(); });
        p.updateTimer.start();
    }

    if (!demo) {
        p.model->renewLaunchAtLogin();
    }
}

int Lifecycle::run() {
    Components& p = *components_;
    // A peer that closes a pipe or socket must never end the app; writes report it instead.
    std::signal(SIGPIPE, SIG_IGN);
    if (options_.headless) {
        support::sharedActivityLog().setEcho(true);
        if (!options_.headlessReason.empty()) {
            log(options_.headlessReason);
        }
    } else if (options_.makeFace) {
        p.face = options_.makeFace();
    }

    const bool demo = options_.demoFolder.has_value();
    if (demo) {
        log("Demo: sample figures and a simulated NUVRO; your accounts, settings and device are "
            "left alone (this run keeps its files in " +
            options_.demoFolder->string() + ")");
    }

    // Moving into Applications is a macOS offer (Linux installs belong to the package
    // manager, and there is no desktop for it). A moved copy opens itself: this one quits.
    if (auto desktop = demo ? nullptr : platform::makeMoveDesktop();
        desktop && offerMove(platform::runningBundlePath(), *desktop)) {
        return 0;
    }

    if (const auto status = takeInstanceLock()) {
        return *status;
    }
    if (p.face) {
        p.face->registerFonts();
    }

    watchSignals();

    support::ensureLinkDir();
    if (!demo) {
        p.legacyHelper.emplace(link::defaultLegacyHelperConfig());
        p.legacyHelper->park();
    }

    const AppModelHooks hooks = modelHooks();
    p.model = std::make_unique<AppModel>(p.settings, hooks, p.face ? p.face->twin() : nullptr);
    p.model->setDemo(demo);
    p.listener = std::make_unique<ModelListener>(*p.model);
    // Before the engine starts, so the first figures already find it.
    p.notifier = platform::makeNotifier({
        .activated =
            [&p] {
                if (p.face) {
                    p.face->showPopover();
                }
            },
        .failed = [](const std::string& why) { log("cannot show a notification: " + why); },
    });

    // The channel first: the demo's device takes a moment to plug in, and a copy of the real
    // app that starts meanwhile must find the demo there to ask it to give way.
    listenForCommands();
    makeEngine();
    p.engine->start();

    p.sleep = platform::makeSleepWatcher();
    if (auto started =
            p.sleep->start({[&p] { p.engine->noteSleep(); }, [&p] { p.engine->noteWake(); }});
        !started) {
        log("cannot follow sleep and wake: " + started.error());
    }

    if (!demo) {
        p.connectModel = std::make_unique<ModelConnect>(*p.model);
        p.connector = std::make_unique<Connector>(
            *p.connectModel, p.main,
            defaultConnectHooks(*p.engine,
                                [&p](const std::string& url) {
                                    if (auto opened = p.opener->openUrl(url); !opened) {
                                        log("could not open " + url + ": " + opened.error());
                                    }
                                }),
            support::linkDir(), codexCandidates(support::homeDir()));
    }

    if (p.face) {
        p.face->start(FaceServices{
            .model = *p.model,
            .settings = p.settings,
            .setFastStat = [&p](bool on) { p.engine->setFastStat(on); },
            .connect = hooks.connect,
            .send = hooks.send,
            .quit = [] { QCoreApplication::quit(); },
        });
    }
    startUpdates();

    const int status = QCoreApplication::exec();
    if (p.face) {
        p.face->stop();
    }
    // Requests and tools in flight give up now rather than at their time limits, so the
    // workers joined below end at once.
    support::setShuttingDown(true);
    // The engine's goodbye: stop blocks 0.35 s while the session closes the port.
    p.engine->stop();
    return status;
}

}  // namespace nuvro::app
