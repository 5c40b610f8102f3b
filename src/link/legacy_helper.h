#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace nuvro::link {

/// How the old helper was installed: a launchd agent (macOS) or a systemd user unit (Linux).
enum class ServiceManager { launchd, systemd };

/// Where the old helper lives and how to stop and start it. Every path is injectable so tests use
/// a temporary home and fake tools.
struct LegacyHelperConfig {
    ServiceManager manager = ServiceManager::systemd;
    std::string label;                 // the helper's service label
    std::filesystem::path agentFile;   // the installed agent or unit file
    std::filesystem::path parkedFile;  // where it is parked, in the app's own folder
    std::string tool;                  // /bin/launchctl or systemctl
    unsigned userId = 0;               // launchd's user domain "gui/<id>"
    std::function<void(const std::string&)> log;
    std::function<void()> ensureParkingFolder;
};

/// The configuration for this platform: the build-time label, the real home and app folder,
/// the activity log.
LegacyHelperConfig defaultLegacyHelperConfig();

/// Takes the device over from the helper program that used to talk to it: parking stops the
/// helper and moves its agent file aside so it does not start at the next login; restoring
/// undoes that. Runs on the main thread; blocks while the service tool runs.
class LegacyHelper {
public:
    explicit LegacyHelper(LegacyHelperConfig config);

    /// True when the agent file was moved to the parked file. Nothing happens (and nothing is
    /// logged) without an agent file.
    bool park();
    /// Puts a parked file back and starts the helper. An agent file already in place is never
    /// replaced: the restore fails and says so in the log.
    void restore();
    /// The parked file exists (the About page offers the restore then).
    bool parked() const;

private:
    void runTool(const std::vector<std::string>& args) const;

    LegacyHelperConfig config_;
};

}  // namespace nuvro::link
