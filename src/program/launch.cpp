#include "program/launch.h"

#include "app/cli/command_line.h"
#include "app/update/installer.h"
#include "program/display_probe.h"
#include "support/locations.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nuvro::program {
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

}  // namespace

void printHelp() {
    std::fputs(kUsage, stdout);
    std::fputs(app::kCommandUsage, stdout);
    std::fputs(kHelp, stdout);
    std::fputs(app::kCommandHelp, stdout);
    std::fputs(kEnvironmentHelp, stdout);
}

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::variant<Launch, int> parseLaunch(int argc, char** argv) {
    Launch launch;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("nuvro-link %s\n", app::appVersion().c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            printHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--headless") == 0) {
            launch.options.headless = true;
            continue;
        }
        if (std::strcmp(argv[i], "--demo") == 0) {
            launch.demo = true;
            continue;
        }
        std::fprintf(stderr, "nuvro-link: unknown option %s (try --help)\n", argv[i]);
        return 2;
    }
    return launch;
}

void headlessWithoutDisplay(Launch& launch) {
    if (launch.options.headless) {
        return;
    }
    if (!envSet("QT_QPA_PLATFORM") && !envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) {
        launch.options.headless = true;
        launch.options.headlessReason =
            "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set): running without tray "
            "icon or windows";
        return;
    }
#if !defined(__APPLE__)
    // Qt would end the process on a display it cannot reach: the device and the figures are
    // worth more than the windows.
    if (const auto why = unreachableDisplay()) {
        launch.options.headless = true;
        launch.options.headlessReason = *why + ": running without tray icon or windows";
        // Nothing started from here should try it again: the session bus's client would spawn
        // dbus-launch for it, and a child would wait on it.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
#endif
}

bool prepareDemo(Launch& launch, std::unique_ptr<app::DemoFolder>& folder) {
    if (!launch.demo) {
        return true;
    }
    std::string error;
    folder = app::DemoFolder::create(error);
    if (!folder || !support::confineLocations(folder->path())) {
        std::fprintf(stderr, "nuvro-link: cannot start the demo: %s\n",
                     folder ? "its folder could not be set up" : error.c_str());
        return false;
    }
    launch.options.demoFolder = folder->path();
    // Qt's QML and shader caches, the web engine's and the graphics drivers' all go under the
    // cache folder: the demo's stay in its own folder and go with it.
    setenv("XDG_CACHE_HOME", (folder->path() / "cache").c_str(), 1);
    return true;
}

int runHeadless(Launch launch, int argc, char** argv) {
    // The demo's files live in a folder of its own, removed at the end (after the lifecycle).
    std::unique_ptr<app::DemoFolder> demoFolder;
    if (!prepareDemo(launch, demoFolder)) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("NUVRO Link"));
    app::Lifecycle lifecycle(std::move(launch.options));
    return lifecycle.run();
}

}  // namespace nuvro::program
