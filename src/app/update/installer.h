#pragma once

#include "app/rules/versions.h"
#include "platform/move_desktop.h"
#include "support/main_queue.h"
#include "support/task_queue.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Keeping the app current and where it belongs: the update check against the maker's feed, and
// the offer to move the app into the Applications folder.
//
// The move offer exists on macOS only: a Linux install belongs to the package manager and has no
// Applications folder, so `offerMove` answers false there. What needs AppKit (alerts, other
// running copies, the Trash, relaunching) sits behind `MoveDesktop`; the decision and the file
// steps are plain C++ here and are tested on every platform.

namespace nuvro::app {

/// Path of the feed on the maker's web host, and how long a check may take (seconds).
inline constexpr std::string_view kUpdateFeedPath = "/link/mac.json";
inline constexpr double kUpdateTimeout = 15;

/// The program's one version, the project's full version ("0.1.0"): what `--version` prints,
/// the device's greeting and the user agents carry, and the update check compares; "0.1" only
/// for a build that has none.
std::string appVersion();

/// True when `url` is a valid absolute https URL with a host and no user name or password.
/// Anything else from the feed is refused: the app opens this URL, and must not be made to open
/// another scheme (file:, a custom app scheme) or a deceptive "https://name@host" address.
bool isAcceptedReleaseURL(std::string_view url);

/// The release a feed body announces when it is newer than `running`. Absent when the body is
/// not a JSON object, "version" is not a text, "url" is not an accepted URL, or the feed's
/// version does not order strictly after `running`. "notes" counts only when it is a text.
std::optional<Release> releaseFromFeed(std::string_view body, std::string_view running);

/// The update check: one GET of the feed per call, off the main thread.
///
/// Thread safety: `checkForUpdate` belongs to the main thread. Requests run one at a time on
/// the checker's own worker ("nuvro.update"); results are posted to `main`, which must outlive
/// the checker. The destructor waits for a request in progress (at most `kUpdateTimeout`).
class UpdateChecker {
public:
    using Completion = std::function<void(std::optional<Release>)>;

    /// `feedHost` gives the maker's web host without a trailing "/" (read at each check);
    /// `version` is the running version the feed is compared with.
    UpdateChecker(support::MainQueue& main, std::function<std::string()> feedHost,
                  std::string version = appVersion());
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    /// GETs host + "/link/mac.json" (15 s, "Cache-Control: no-cache", User-Agent
    /// "NUVRO-Link-Mac/<version>"), whatever status the reply has, and calls `completion` exactly
    /// once on the main queue: with the newer release, or none when nothing newer was found or
    /// anything failed (also when the checker is destroyed before the request ran).
    void checkForUpdate(Completion completion);

    /// Blocks until every check started so far has posted its result (tests).
    void waitForChecks();

private:
    support::MainQueue& main_;
    std::function<std::string()> feedHost_;
    std::string version_;
    support::SerialQueue worker_;  // last: joined before the members its tasks use go away
};

// ---- Move into Applications (macOS) ----

inline constexpr std::string_view kApplicationsFolder = "/Applications";
inline constexpr std::string_view kInstalledBundleName = "NUVRO Link.app";
// The desktop's part of the move (its alerts and texts, the Trash, relaunching) has its home in
// platform/move_desktop.h.
using platform::MoveDesktop;
using platform::relaunchArguments;

/// True when `bundlePath` is a development build (it contains "/DerivedData/",
/// "/Build/Products/" or "/Xcode/"); such builds are never offered a move.
bool isDevelopmentBuild(std::string_view bundlePath);

/// Whether to offer the move for the app at `bundlePath`: not a development build, not already
/// under "/Applications/" or `home` + "/Applications/", and `neverMove` not set.
bool shouldOfferMove(std::string_view bundlePath, const std::filesystem::path& home,
                     bool neverMove);

/// The failure alert's informative text around the system's error description.
std::string moveFailureText(std::string_view description);

/// Puts the bundle at `destination`: anything already there goes to the Trash first; a
/// translocated bundle (its path holds "/AppTranslocation/") is copied and left as it is;
/// otherwise it is moved, or copied when the move fails. A copy that fails half-way is removed
/// again. Absent on success, else the error's description.
std::optional<std::string> installBundle(const std::filesystem::path& source,
                                         const std::filesystem::path& destination,
                                         MoveDesktop& desktop);

/// The whole offer for the bundle at `bundle`: asks, installs into `destination`, logs
/// "installed into <destination>", relaunches and answers true (the caller then quits at once);
/// false when no offer is due, the user declines, or the move failed (after the failure
/// alert).
bool runMoveOffer(const std::filesystem::path& bundle, const std::filesystem::path& home,
                  bool neverMove, const std::filesystem::path& destination, MoveDesktop& desktop,
                  const std::function<void(std::string)>& log);

/// The start-up offer for the running bundle at `bundle`, with the settings' "neverMove", the
/// home folder and "/Applications/NUVRO Link.app". Always false off macOS.
bool offerMove(const std::filesystem::path& bundle, MoveDesktop& desktop);

}  // namespace nuvro::app
