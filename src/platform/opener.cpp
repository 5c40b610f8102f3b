/*
 * Hands web addresses and files to the desktop by starting a detached tool or, on Linux, by asking
 * the file manager over the session bus. An address passes through openableUrl first, and only the
 * re-encoded result reaches the tool; a refused one comes back as a printable error. Revealing a
 * file on Linux has two routes to the same fallback: without a bus the folder is opened at once,
 * and with one it is opened later, from the event loop, if the file manager's answer is an error.
 */
#include "platform/opener.h"

#include "platform/detached_process.h"
#include "support/activity_log.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdlib>
#include <utility>

namespace nuvro::platform {
namespace {

namespace fs = std::filesystem;

// The refused text goes into a one-line log: control characters are masked and length capped.
Outcome refusedUrl(std::string_view url) {
    // Masking swaps one byte for one, so the sizes differ only when the text was cut: 250 bytes
    // are shown as the first 200 followed by dots.
    std::string shown(url.substr(0, 200));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return failed("not a web page: " + shown + (url.size() > shown.size() ? "..." : ""));
}

Outcome runXdgOpen(const std::string& searchPath, const std::string& target) {
    const auto tool = findInSearchPath("xdg-open", searchPath);
    if (!tool) {
        return failed("xdg-open not found");
    }
    return startDetached(*tool, {target});
}

}  // namespace

std::optional<std::string> openableUrl(std::string_view url) {
    // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative
    // there and count as control characters.
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return std::nullopt;  // no spaces or control characters; a real URL encodes them
        }
    }
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                      QUrl::StrictMode);
    // Strict parsing rejects malformed text instead of repairing it. The host check also refuses
    // "https:page", which parses but names no site.
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        return std::nullopt;
    }
    // Web pages only: a file: or custom-scheme URL would make the browser or its helpers open
    // local files or other programs on the strength of a text that came from the network.
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return std::nullopt;
    }
    return parsed.toString(QUrl::FullyEncoded).toStdString();
}

std::unique_ptr<Opener> makeOpener() {
#if defined(__APPLE__)
    return std::make_unique<MacOpener>();
#else
    return std::make_unique<LinuxOpener>(defaultLinuxOpenerConfig());
#endif
}

LinuxOpenerConfig defaultLinuxOpenerConfig() {
    LinuxOpenerConfig config;
    const char* path = std::getenv("PATH");
    // The fallback serves an unset PATH only; one that is set but empty is kept empty.
    config.searchPath = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    config.sessionBus = QDBusConnection::sessionBus();
    config.log = [](const std::string& line) { support::activityLog(line); };
    return config;
}

LinuxOpener::LinuxOpener(LinuxOpenerConfig config) : config_(std::move(config)) {}

Outcome LinuxOpener::openUrl(std::string_view url) {
    const auto checked = openableUrl(url);
    if (!checked) {
        return refusedUrl(url);
    }
    return runXdgOpen(config_.searchPath, *checked);
}

Outcome LinuxOpener::revealFile(const fs::path& file) {
    if (!file.is_absolute()) {
        return failed("not an absolute path: " + file.string());
    }
    const std::string folder = file.parent_path().string();
    if (!config_.sessionBus || !config_.sessionBus->isConnected()) {
        return runXdgOpen(config_.searchPath, folder);
    }

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QString uri =
        QUrl::fromLocalFile(QFile::decodeName(file.c_str())).toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString();
    // Asynchronous: a file manager that has to be started first must not freeze the app.
    auto* watcher = new QDBusPendingCallWatcher(
        config_.sessionBus->asyncCall(call, config_.fileManagerTimeoutMs));
    // The lambda holds copies and no pointer to the opener, which may be gone when the answer
    // comes. A timeout also arrives as an error and opens the folder. The watcher has no parent,
    // so it has to delete itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [searchPath = config_.searchPath, folder,
                      log = config_.log](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) {
                             const Outcome opened = runXdgOpen(searchPath, folder);
                             if (!opened && log) {
                                 log("cannot show " + folder + ": " + opened.error());
                             }
                         }
                         finished->deleteLater();
                     });
    return succeeded();
}

MacOpener::MacOpener(std::string openTool) : openTool_(std::move(openTool)) {}

Outcome MacOpener::openUrl(std::string_view url) {
    const auto checked = openableUrl(url);
    if (!checked) {
        return refusedUrl(url);
    }
    return startDetached(openTool_, {*checked});
}

Outcome MacOpener::revealFile(const fs::path& file) {
    if (!file.is_absolute()) {
        return failed("not an absolute path: " + file.string());
    }
    // An absolute path starts with a slash, so the tool cannot mistake it for another option.
    return startDetached(openTool_, {"-R", file.string()});
}

}  // namespace nuvro::platform
