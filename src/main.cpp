// nuvro-link: the command line, the headless app, and the door to the desktop app. It links no
// Qt GUI library: a run with a display hands itself to the desktop program (exec, so the process
// stays the one that was started), and everything else runs here.
#include "app/cli/command_line.h"
#include "platform/instance_lock.h"
#include "platform/program_path.h"
#include "platform/stop_signals.h"
#include "program/launch.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace {

// Talks to the running copy (or reads the sources itself); needs no display.
int runCommand(int argc, char** argv, const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == "--help") {
            nuvro::program::printHelp();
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

}  // namespace

int main(int argc, char** argv) {
    if (const std::vector<std::string> args(argv + 1, argv + argc); nuvro::app::isCommand(args)) {
        return runCommand(argc, argv, args);
    }
    auto parsed = nuvro::program::parseLaunch(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) {
        return *status;
    }
    auto& launch = std::get<nuvro::program::Launch>(parsed);
    nuvro::program::headlessWithoutDisplay(launch);
    if (!launch.options.headless) {
        const auto desktop = nuvro::platform::programBeside(nuvro::platform::kDesktopProgram);
        std::string why = "not installed";
        if (desktop) {
            ::execv(desktop->c_str(), argv);  // returns only when it failed
            why = std::strerror(errno);
        }
        // Still here: the device link and the figures matter more than the windows.
        launch.options.headless = true;
        launch.options.headlessReason = std::string("the desktop app cannot start (") +
                                        nuvro::platform::kDesktopProgram + ": " + why +
                                        "): running without tray icon or windows";
    }
    return nuvro::program::runHeadless(std::move(launch), argc, argv);
}
