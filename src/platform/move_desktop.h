#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What moving the app into the Applications folder needs from the desktop (macOS only: a Linux
// install belongs to the package manager). The decision and the file steps are plain C++ in the
// app layer (app/installer.h); only these few steps need AppKit.

namespace nuvro::platform {

inline constexpr std::string_view kMoveQuestion = "Move NUVRO Link to Applications?";
inline constexpr std::string_view kMoveExplanation =
    "It moves itself, opens again, and from then on starts by itself every time you log in. You "
    "only do this once.";
inline constexpr std::string_view kMoveButton = "Move to Applications";
inline constexpr std::string_view kNotNowButton = "Not now";
inline constexpr std::string_view kMoveFailedMessage = "NUVRO Link couldn't move itself";

/// The arguments for "/bin/sh" that open the installed copy a second later (its path reaches
/// the command as $0, never as part of the command text).
std::vector<std::string> relaunchArguments(const std::filesystem::path& installed);

/// What the move needs from the desktop. Main thread.
class MoveDesktop {
public:
    virtual ~MoveDesktop() = default;

    /// Brings the app to the front and asks `kMoveQuestion` (default button `kMoveButton`);
    /// true only for that button.
    virtual bool askToMove() = 0;
    /// Asks every other running copy of the app to quit, waits 1 s, force-quits the rest.
    virtual void endOtherCopies() = 0;
    /// Moves `path` to the Trash; absent on success, else the system's error description.
    virtual std::optional<std::string> moveToTrash(const std::filesystem::path& path) = 0;
    /// Shows the failure alert: `kMoveFailedMessage` with `informativeText`.
    virtual void showMoveFailure(const std::string& informativeText) = 0;
    /// Starts "/bin/sh" with `relaunchArguments(installed)`; failures are ignored.
    virtual void relaunch(const std::filesystem::path& installed) = 0;
};

/// The desktop of this platform: AppKit's on macOS, none (null) elsewhere.
std::unique_ptr<MoveDesktop> makeMoveDesktop();

/// The running app's bundle folder ("/…/NUVRO Link.app") on macOS; empty elsewhere.
std::filesystem::path runningBundlePath();

}  // namespace nuvro::platform
