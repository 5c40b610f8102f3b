/*
 * Checks a web feed for a newer release and offers to move the app bundle into the Applications
 * folder. A check reads its settings on the calling thread, fetches and parses on the worker, and
 * hands the result back through the main queue by way of Delivery. The move runs in a fixed order:
 * decide, ask, end other copies, install, then relaunch from the new place. The desktop's share of
 * it goes through MoveDesktop, so the file steps hold no user interface code.
 */
#include "app/update/installer.h"

#include "build_info.h"
#include "support/activity_log.h"
#include "support/http.h"
#include "support/json_readers.h"
#include "support/locations.h"
#include "support/settings_store.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <system_error>
#include <utility>

namespace nuvro::app {
namespace {

// Hands the result to the main queue once: by the check, or, when the check is dropped
// unrun (the checker went away first), by this object's end.
class Delivery {
public:
    Delivery(support::MainQueue& main, UpdateChecker::Completion completion)
        : main_(main), completion_(std::move(completion)) {}
    // Does nothing after a normal delivery, because sent_ is already set. It posts to main_, so
    // that queue must outlive every pending check.
    ~Delivery() { deliver(std::nullopt); }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    void deliver(std::optional<Release> release) {
        if (sent_) {
            return;
        }
        // Set before posting, so the destructor's later call cannot send a second result.
        sent_ = true;
        if (completion_) {
            main_.post([completion = std::move(completion_), release = std::move(release)] {
                completion(release);
            });
        }
    }

private:
    support::MainQueue& main_;
    UpdateChecker::Completion completion_;
    bool sent_ = false;  // only the task that owns this object touches it
};

}  // namespace

std::string appVersion() {
    const std::string version = NUVRO_APP_VERSION;
    return version.empty() ? std::string("0.1") : version;
}

bool isAcceptedReleaseURL(std::string_view url) {
    // Strict mode rejects a malformed address instead of repairing it, so the text that is judged
    // is the text that was received.
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                      QUrl::StrictMode);
    return parsed.isValid() &&
           parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !parsed.host().isEmpty() && parsed.userInfo().isEmpty();
}

std::optional<Release> releaseFromFeed(std::string_view body, std::string_view running) {
    const auto parsed = support::parseJSONObject(body);
    if (!parsed) {
        return std::nullopt;
    }
    const nlohmann::json& feed = *parsed;
    const auto version = feed.find("version");
    const auto url = feed.find("url");
    // The end tests come first in each pair: an iterator at the end must not be dereferenced.
    if (version == feed.end() || !version->is_string() || url == feed.end() || !url->is_string()) {
        return std::nullopt;
    }
    Release release{version->get<std::string>(), url->get<std::string>(), {}};
    // Running "1.9" against a feed with "1.10" compares as negative and passes; an equal or older
    // feed version gives zero or more and is dropped.
    if (!isAcceptedReleaseURL(release.url) || compareVersions(running, release.version) >= 0) {
        return std::nullopt;
    }
    // Notes are optional: a missing or non-text value leaves them empty and the release still
    // counts.
    if (const auto notes = feed.find("notes"); notes != feed.end() && notes->is_string()) {
        release.notes = notes->get<std::string>();
    }
    return release;
}

UpdateChecker::UpdateChecker(support::MainQueue& main, std::function<std::string()> feedHost,
                             std::string version)
    : main_(main),
      feedHost_(std::move(feedHost)),
      version_(std::move(version)),
      worker_("nuvro.update") {}

UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::checkForUpdate(Completion completion) {
    // Shared ownership lets the task be copied although Delivery cannot be; the result is sent at
    // the latest when the last holder goes away.
    auto delivery = std::make_shared<Delivery>(main_, std::move(completion));
    // The host is read here, on the caller's thread, so feedHost_ need not be safe to call from
    // the worker. The task gets copies of the address and version and does not touch the checker's
    // members.
    const std::string url =
        (feedHost_ ? feedHost_() : std::string()) + std::string(kUpdateFeedPath);
    worker_.post([delivery, url, version = version_] {
        const std::map<std::string, std::string> headers{
            {"User-Agent", support::appUserAgent(version)},
            // Always the feed as it is now, never a copy kept by a proxy or cache.
            {"Cache-Control", "no-cache"},
            {"Accept", "application/json"},
        };
        std::optional<Release> release;
        // The status is not looked at: any body that reads as a feed counts.
        if (const auto reply = support::requestText(url, headers, kUpdateTimeout)) {
            release = releaseFromFeed(reply->body, version);
        }
        delivery->deliver(std::move(release));
    });
}

// Waits for the worker only; the completions posted to the main queue still need that queue to
// run.
void UpdateChecker::waitForChecks() {
    worker_.drain();
}

bool isDevelopmentBuild(std::string_view bundlePath) {
    // The slashes on both sides match whole folder names: "/Xcode/" is not found in
    // "/Applications/Xcode.app/".
    for (const std::string_view marker : {"/DerivedData/", "/Build/Products/", "/Xcode/"}) {
        if (bundlePath.find(marker) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool shouldOfferMove(std::string_view bundlePath, const std::filesystem::path& home,
                     bool neverMove) {
    // The trailing slash keeps a sibling such as "Applications Old" from counting as the
    // Applications folder. Paths are compared as text, without resolving links.
    const std::string userApplications = home.string() + "/Applications/";
    return !isDevelopmentBuild(bundlePath) && !bundlePath.starts_with("/Applications/") &&
           !bundlePath.starts_with(userApplications) && !neverMove;
}

std::string moveFailureText(std::string_view description) {
    return "Drag NUVRO Link into your Applications folder in Finder, then open it from "
           "there.\n\n(" +
           std::string(description) + ")";
}

std::optional<std::string> installBundle(const std::filesystem::path& source,
                                         const std::filesystem::path& destination,
                                         MoveDesktop& desktop) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link at the destination is also found
    // and cleared away.
    if (std::filesystem::exists(std::filesystem::symlink_status(destination, ec))) {
        if (auto error = desktop.moveToTrash(destination)) {
            // Stops before the source is touched, so the running bundle stays where it is.
            return error;
        }
    }
    std::filesystem::create_directories(destination.parent_path(), ec);  // a failure shows below
    const auto copy = [&]() -> std::optional<std::string> {
        std::error_code copyError;
        // Links inside the bundle are copied as links; following them would duplicate their
        // targets and change the bundle's layout.
        std::filesystem::copy(
            source, destination,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
            copyError);
        if (copyError) {
            // Half a bundle in the Applications folder would not start; leave nothing there.
            std::error_code ignored;
            std::filesystem::remove_all(destination, ignored);
            return copyError.message();
        }
        return std::nullopt;
    };
    // A translocated bundle lives in a read-only random folder the system owns: copy only.
    if (source.string().find("/AppTranslocation/") != std::string::npos) {
        return copy();
    }
    // A rename cannot cross file systems, for example from a mounted disk image, hence the
    // fallback to a copy, which leaves the source in place. Success clears ec, so an earlier
    // folder error does not trigger a needless copy.
    std::filesystem::rename(source, destination, ec);
    return ec ? copy() : std::nullopt;
}

bool runMoveOffer(const std::filesystem::path& bundle, const std::filesystem::path& home,
                  bool neverMove, const std::filesystem::path& destination, MoveDesktop& desktop,
                  const std::function<void(std::string)>& log) {
    // The test order matters: the user is not asked when no offer is due.
    if (!shouldOfferMove(bundle.string(), home, neverMove) || !desktop.askToMove()) {
        return false;
    }
    // Comes after consent and before the files change, so other running copies are told to end
    // before their bundle is replaced.
    desktop.endOtherCopies();
    if (const auto error = installBundle(bundle, destination, desktop)) {
        desktop.showMoveFailure(moveFailureText(*error));
        return false;
    }
    if (log) {
        log("installed into " + destination.string());
    }
    // Last, because the new copy must be complete before it starts and the caller quits on true.
    desktop.relaunch(destination);
    return true;
}

bool offerMove(const std::filesystem::path& bundle, MoveDesktop& desktop) {
#if defined(__APPLE__)
    // A setting that was never stored reads as false, so the offer is made until the user turns it
    // off.
    const bool neverMove =
        support::sharedSettings().boolean(support::kNeverMoveKey).value_or(false);
    return runMoveOffer(bundle, support::homeDir(), neverMove,
                        std::filesystem::path(kApplicationsFolder) / kInstalledBundleName, desktop,
                        [](std::string line) { support::activityLog(std::move(line)); });
#else
    // Linux installs belong to the package manager; there is no Applications folder to offer.
    (void)bundle;
    (void)desktop;
    return false;
#endif
}

}  // namespace nuvro::app
