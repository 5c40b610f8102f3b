/*
 * Opens a script in a terminal window, either by starting the first known terminal emulator found
 * on a search path or by passing the script to an opening tool. The first way returns once the
 * terminal is launched; the second waits for the tool and judges its exit status.
 */
#include "platform/script_runner.h"

#include "platform/detached_process.h"
#include "support/tool_runner.h"

#include <cstdlib>
#include <utility>

namespace nuvro::platform {

const std::vector<TerminalEmulator>& linuxTerminals() {
    // Each terminal's own way to run a program with arguments. xfce4-terminal's "-e" takes one
    // command string that it splits itself, so "-x" keeps a path with spaces whole; kitty runs
    // the arguments that follow its options.
    static const std::vector<TerminalEmulator> terminals{
        {"x-terminal-emulator", {"-e"}},
        {"gnome-terminal", {"--"}},
        {"konsole", {"-e"}},
        {"xfce4-terminal", {"-x"}},
        {"kitty", {}},
        {"alacritty", {"-e"}},
        {"xterm", {"-e"}},
    };
    return terminals;
}

TerminalScriptRunner::TerminalScriptRunner(std::optional<std::string> searchPath,
                                           std::vector<TerminalEmulator> terminals)
    : searchPath_(std::move(searchPath)), terminals_(std::move(terminals)) {}

Outcome TerminalScriptRunner::run(const std::filesystem::path& script) {
    std::string searchPath;
    // A search path given to the constructor wins even when it is empty. Otherwise PATH is read
    // afresh on each call, so later changes to it take effect.
    if (searchPath_) {
        searchPath = *searchPath_;
    } else if (const char* fromEnvironment = std::getenv("PATH")) {
        searchPath = fromEnvironment;
    }
    for (const auto& terminal : terminals_) {
        if (const auto found = findInSearchPath(terminal.name, searchPath)) {
            // The script goes last, as one argument of its own: for xfce4-terminal the list is
            // "-x", then the path. The first terminal found decides the outcome; if it fails to
            // start, no other is tried.
            std::vector<std::string> args = terminal.runArgs;
            args.push_back(script.string());
            return startDetached(*found, args);
        }
    }
    return failed("no terminal emulator found");
}

OpenToolScriptRunner::OpenToolScriptRunner(std::string openTool) : openTool_(std::move(openTool)) {}

Outcome OpenToolScriptRunner::run(const std::filesystem::path& script) {
    const auto result = support::runTool(openTool_, {script.string()});
    // A status of -1 is reported as a failed start and has to be tested before the general
    // non-zero case, which would describe it as an exit status.
    if (result.status == -1) {
        return failed("cannot start " + openTool_);
    }
    if (result.status != 0) {
        return failed(openTool_ + " ended with status " + std::to_string(result.status));
    }
    return succeeded();
}

ScriptRunner& defaultScriptRunner() {
#if defined(__APPLE__)
    // A function-local static is built on the first call, and the language makes that construction
    // thread-safe.
    static OpenToolScriptRunner runner;
#else
    static TerminalScriptRunner runner;
#endif
    return runner;
}

}  // namespace nuvro::platform
