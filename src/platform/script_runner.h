#pragma once

#include "platform/outcome.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Opening a shell script in a new terminal window, so the user can follow a sign-in tool that
// needs a terminal: macOS hands the ".command" file to its default handler (Terminal); Linux
// starts the user's terminal emulator with the script as the program to run.

namespace nuvro::platform {

/// Opens executable scripts in a terminal window.
///
/// Thread safety: implementations keep no state between calls; calls may overlap.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;

    /// Starts a terminal running `script` (an absolute path to an executable file) and returns
    /// without waiting for the script to end. Fails with a short description, e.g. "no
    /// terminal emulator found" or the system's reason the terminal could not be started.
    virtual Outcome run(const std::filesystem::path& script) = 0;
};

/// One terminal emulator and the arguments that make it run a program (they go before the
/// script's path).
struct TerminalEmulator {
    std::string name;  ///< The executable's file name, looked up on the search path.
    std::vector<std::string> runArgs;
};

/// The Linux terminal emulators in order of preference: the system's choice
/// ("x-terminal-emulator"), then gnome-terminal, konsole, xfce4-terminal, kitty, alacritty, xterm.
const std::vector<TerminalEmulator>& linuxTerminals();

/// Linux: the first of `terminals` found on the search path (absolute folders only) runs the
/// script. The terminal is started by its absolute path, without a shell, detached from the app
/// (`startDetached`: own session, no inherited descriptors, never waited for).
class TerminalScriptRunner final : public ScriptRunner {
public:
    /// `searchPath` (folders separated by ':') absent: the process's PATH at each `run`.
    explicit TerminalScriptRunner(std::optional<std::string> searchPath = std::nullopt,
                                  std::vector<TerminalEmulator> terminals = linuxTerminals());

    Outcome run(const std::filesystem::path& script) override;

private:
    std::optional<std::string> searchPath_;
    std::vector<TerminalEmulator> terminals_;
};

/// macOS: `openTool <script>`, which hands a ".command" file to Terminal. Waits for the tool (it
/// returns once Terminal has the file); a start failure or a non-zero exit status fails.
class OpenToolScriptRunner final : public ScriptRunner {
public:
    explicit OpenToolScriptRunner(std::string openTool = "/usr/bin/open");

    Outcome run(const std::filesystem::path& script) override;

private:
    std::string openTool_;
};

/// This platform's runner, kept for the process: `OpenToolScriptRunner` on macOS,
/// `TerminalScriptRunner` elsewhere.
ScriptRunner& defaultScriptRunner();

}  // namespace nuvro::platform
