#pragma once

#include "platform/outcome.h"

#include <QDBusConnection>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Handing things to the desktop: a web page to the default browser, a file to the file manager.

namespace nuvro::platform {

/// Opens web pages and shows files. Each call hands the request to the system and returns
/// without waiting for the browser or file manager; the outcome says whether that hand-over
/// worked. Thread safety: main thread only (the Linux file-manager request answers through the
/// Qt event loop of the calling thread).
class Opener {
public:
    virtual ~Opener() = default;

    /// Opens `url` in the default browser. Only web pages: http and https URLs with a host;
    /// anything else (file:, custom schemes, text that is no URL) is refused unopened.
    virtual Outcome openUrl(std::string_view url) = 0;
    /// Shows the file at the absolute path `file` selected in a file manager window.
    virtual Outcome revealFile(const std::filesystem::path& file) = 0;
};

/// The opener of this platform, with the real tools and the session bus.
std::unique_ptr<Opener> makeOpener();

/// The form of `url` handed to the system, fully percent-encoded, when `openUrl` may open it:
/// scheme https, or http (the loopback pages of tests and local setups), and a host. Absent for
/// anything else.
std::optional<std::string> openableUrl(std::string_view url);

/// Linux: `xdg-open`, and the file manager's ShowItems call on the session bus.
struct LinuxOpenerConfig {
    /// Folders searched for `xdg-open`, as in PATH (relative entries are never used).
    std::string searchPath;
    /// Where the file manager is asked to show a file; absent, or not connected: the file's
    /// folder is opened instead.
    std::optional<QDBusConnection> sessionBus;
    /// How long the file manager may take to answer before the folder is opened instead, in
    /// milliseconds (it may have to be started first).
    int fileManagerTimeoutMs = 10000;
    /// Told when the folder could not be opened after the file manager failed, when nobody
    /// waits for the outcome any more.
    std::function<void(const std::string&)> log;
};

/// PATH (or the usual system folders when unset), the session bus and the activity log.
LinuxOpenerConfig defaultLinuxOpenerConfig();

/// Linux: opens URLs and folders with `xdg-open`, found in the search path and started by its
/// absolute path, detached and without a shell. `revealFile` asks the file manager through
/// org.freedesktop.FileManager1.ShowItems; when no file manager answers (or the bus is missing)
/// it opens the containing folder instead.
class LinuxOpener final : public Opener {
public:
    explicit LinuxOpener(LinuxOpenerConfig config);

    Outcome openUrl(std::string_view url) override;
    /// Success means the file manager was asked (its answer comes later, and a refusal then
    /// opens the folder) or the folder was handed to `xdg-open`.
    Outcome revealFile(const std::filesystem::path& file) override;

private:
    LinuxOpenerConfig config_;
};

/// macOS: `/usr/bin/open`, which hands URLs to the default browser and, with -R, selects a file
/// in the Finder. The tool path is injectable so tests run a fake.
class MacOpener final : public Opener {
public:
    explicit MacOpener(std::string openTool = "/usr/bin/open");

    Outcome openUrl(std::string_view url) override;
    Outcome revealFile(const std::filesystem::path& file) override;

private:
    std::string openTool_;
};

}  // namespace nuvro::platform
