#include "app/cli/command_line.h"
#include "app/demo/demo_run.h"
#include "app/lifecycle.h"
#include "app/update/installer.h"
#include "platform/instance_lock.h"
#include "platform/qt_picture_loader.h"
#include "platform/stop_signals.h"
#include "support/locations.h"
#include "ui/shell/desktop_shell.h"
#include "ui/twin/twin_web_engine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

const char* const kUsage = "usage: nuvro-link [--headless] [--demo] [--version] [--help]\n";

const char* const kHelp =
    "\n"
    "NUVRO Link streams your Claude and OpenAI plan usage to the NUVRO desk device.\n"
    "\n"
    "  --headless  run without tray icon or windows: device link, usage sources, update\n"
    "              check and login item; the activity log is also printed to standard error\n"
    "              (also what happens when no display is found)\n"
    "  --demo      show what NUVRO Link does without a NUVRO or any account: sample figures\n"
    "              and a simulated device; your settings and sign-ins are left alone\n"
    "  --version   print the version and quit\n"
    "  --help      print this text and quit\n"
    "\n";

const char* const kEnvironmentHelp =
    "\n"
    "Environment: NUVRO_PORT picks the device's serial port (for example a nuvro-sim link);\n"
    "CLAUDE_CONFIG_DIR and CODEX_HOME move the Claude Code and Codex folders.\n";

void printHelp() {
    std::fputs(kUsage, stdout);
    std::fputs(nuvro::app::kCommandUsage, stdout);
    std::fputs(kHelp, stdout);
    std::fputs(nuvro::app::kCommandHelp, stdout);
    std::fputs(kEnvironmentHelp, stdout);
}

// Talks to the running copy (or reads the sources itself); needs no display.
int runCommand(int argc, char** argv, const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == "--help") {
            printHelp();
            return 0;
        }
    }
    const auto parsed = nuvro::app::parseCommand(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "nuvro-link: %s (try --help)\n", error->c_str());
        return 2;
    }
    // Before any thread starts: Ctrl-C must not leave a tool the command started running.
    const auto stopSignals = nuvro::platform::StopSignals::install();
    QCoreApplication app(argc, argv);
    return nuvro::app::runCommand(std::get<nuvro::app::CommandRequest>(parsed),
                                  nuvro::platform::instanceLockFile().parent_path(), stdout,
                                  stderr);
}

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::vector<std::string> args(argv + 1, argv + argc); nuvro::app::isCommand(args)) {
        return runCommand(argc, argv, args);
    }
    // The icon pictures' decoder, run by the app itself as a child (see IsolatedPictureLoader).
    if (argc == 3 && std::strcmp(argv[1], "--decode-picture") == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);  // no window, whatever the session offers
        QGuiApplication app(argc, argv);
        return nuvro::platform::decodePictureCommand(argv[2], stdout);
    }
    nuvro::app::LaunchOptions options;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("nuvro-link %s\n", nuvro::app::appVersion().c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            printHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--headless") == 0) {
            options.headless = true;
            continue;
        }
        if (std::strcmp(argv[i], "--demo") == 0) {
            demo = true;
            continue;
        }
        std::fprintf(stderr, "nuvro-link: unknown option %s (try --help)\n", argv[i]);
        return 2;
    }
    // The demo's files live in a folder of its own, removed at the end (after the lifecycle):
    // every location points there before anything reads one.
    std::unique_ptr<nuvro::app::DemoFolder> demoFolder;
    if (demo) {
        std::string error;
        demoFolder = nuvro::app::DemoFolder::create(error);
        if (!demoFolder || !nuvro::support::confineLocations(demoFolder->path())) {
            std::fprintf(stderr, "nuvro-link: cannot start the demo: %s\n",
                         demoFolder ? "its folder could not be set up" : error.c_str());
            return 1;
        }
        options.demoFolder = demoFolder->path();
        // Qt's QML and shader caches, the web engine's and the graphics drivers' all go under the
        // cache folder: the demo's stay in its own folder and go with it.
        setenv("XDG_CACHE_HOME", (demoFolder->path() / "cache").c_str(), 1);
    }
    const bool platformChosen = envSet("QT_QPA_PLATFORM");
    if (!options.headless && !platformChosen && !envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) {
        options.headless = true;
        options.headlessReason =
            "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set): running without tray "
            "icon or windows";
    }
    if (options.headless) {
        // Picture decoding wants a GUI application object; without windows it needs no display.
        if (!platformChosen) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        QGuiApplication app(argc, argv);
        QGuiApplication::setApplicationName(QStringLiteral("NUVRO Link"));
        QGuiApplication::setQuitOnLastWindowClosed(false);
        nuvro::app::Lifecycle lifecycle(options);
        return lifecycle.run();
    }
    // Wayland lets no window place itself, so the popover could not sit under the tray icon:
    // go through XWayland unless the user chose a platform.
    if (!platformChosen && envSet("WAYLAND_DISPLAY") && envSet("DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // The 3D twin's web views need their scheme and engine set up before the application object.
    nuvro::ui::prepareTwinWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("NUVRO Link"));
    QApplication::setDesktopFileName(QStringLiteral("nuvro-link"));
#if !defined(__APPLE__)
    // The windows' icon: the installed theme's (every size it has), else the one built in. macOS
    // takes the bundle's icon instead.
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("nuvro-link"), QIcon(QStringLiteral(":/nuvro/icons/nuvro-link.svg"))));
#endif
    // A tray app: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    options.makeFace = [] { return std::make_unique<nuvro::ui::DesktopShell>(); };
    nuvro::app::Lifecycle lifecycle(options);
    return lifecycle.run();
}
