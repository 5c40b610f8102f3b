#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Well-known folders and files the app reads and writes. Thread safety: every function may be
// called from any thread; the cached table is built once, under the C++ static-init guard.

namespace nuvro::support {

enum class Platform { linux, macos };

/// The platform this build runs on.
Platform currentPlatform();

/// Every location that is worked out once per process (the environment overrides of
/// `claudeConfigDir` and `codexHome` are applied on each call instead, not here).
struct Locations {
    std::filesystem::path home;
    std::filesystem::path claudeConfigDir;  ///< default, before `CLAUDE_CONFIG_DIR`
    std::filesystem::path codexHome;        ///< default, before `CODEX_HOME`
    std::filesystem::path claudeAppDir;
    std::filesystem::path linkDir;
    std::filesystem::path iconsDir;
    std::filesystem::path logFile;
    std::filesystem::path historyFile;
    std::filesystem::path settingsFile;
};

/// Looks an environment variable up; absent when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

/// The location table for `platform`, from the environment `env` and `accountHome`, the home
/// folder of the account as the system's user database reports it (empty when unknown).
/// Linux uses $HOME, $XDG_STATE_HOME and $XDG_CONFIG_HOME when they are absolute paths; macOS
/// consults none of them. With no usable home at all the home is "/".
Locations resolveLocations(Platform platform, const EnvLookup& env,
                           const std::filesystem::path& accountHome);

/// Puts every location below `root`, as if it were the home folder of an account without any
/// environment settings: `CLAUDE_CONFIG_DIR`, `CODEX_HOME` and the XDG variables are ignored from
/// then on. For runs that must leave the user's files alone. Must come before the first location
/// is asked for: false, and nothing changes, when one already was or `root` is not absolute.
/// Main thread, before other threads start.
bool confineLocations(const std::filesystem::path& root);

/// The current user's home folder.
std::filesystem::path homeDir();
/// Claude Code's folder: `CLAUDE_CONFIG_DIR` as given when set and not empty (read on each
/// call, no tilde expansion), else ".claude" in the home folder.
std::filesystem::path claudeConfigDir();
/// Codex's folder: `CODEX_HOME` as given when set and not empty, else ".codex" in the home.
std::filesystem::path codexHome();
/// The Claude desktop app's folder (holds its usage history file).
std::filesystem::path claudeAppDir();
/// The app's hidden folder (connect scripts, the parked helper file); see `ensureLinkDir`.
std::filesystem::path linkDir();
/// The folder of custom icon pictures for the device.
std::filesystem::path iconsDir();
/// The activity log file. Its folder is created on the first call; failures are ignored.
std::filesystem::path logFile();
/// The usage history (SQLite), in the log's folder on Linux and a folder of its own beside the
/// log on macOS. Nothing is created: readers must leave no trace, and the writer makes the folder.
std::filesystem::path historyFile();
/// The app's settings file (JSON).
std::filesystem::path settingsFile();

/// Creates `linkDir` with any missing parents; failures are ignored.
void ensureLinkDir();

/// The folder of the running copy's single-instance lock and command socket: `XDG_RUNTIME_DIR`
/// when that is an absolute path to a folder this user owns and nobody else may write to, else
/// `privateFolder`, a folder of the user's own (never a shared one such as /tmp, where another
/// user could take the names first).
std::filesystem::path runtimeFolder(const EnvLookup& env,
                                    const std::filesystem::path& privateFolder);
/// The same for this process's environment, with `linkDir` as the private folder (not created).
std::filesystem::path runtimeFolder();

}  // namespace nuvro::support
