/*
 * Stops an older helper service and moves its agent file into the app's folder, and later reverses
 * both steps. The parked file is the only record that the helper was taken over: park creates it,
 * parked tests for it, and restore does nothing without it. The platform decides the paths, the
 * tool and its arguments, while the order of the steps is shared.
 */
#include "link/legacy_helper.h"

#include "support/activity_log.h"
#include "support/locations.h"
#include "support/tool_runner.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#ifndef NUVRO_LEGACY_LABEL
// Used when the build sets no label. File names and tool arguments are both built from it, so it
// must match the installed helper's label, or park finds no agent file and does nothing.
#define NUVRO_LEGACY_LABEL "app.nuvro.helper"
#endif

namespace nuvro::link {
namespace {

// Moves `from` to `to` unless `to` exists. link() refuses an existing target atomically, so a
// file that appeared meanwhile is never overwritten; other file systems fall back to a check.
std::error_code moveWithoutReplacing(const std::filesystem::path& from,
                                     const std::filesystem::path& to) {
    // The file gains its new name before losing the old one, so an interruption in between leaves
    // it under both names, never under none.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    const int err = errno;
    // These codes mean that a hard link cannot be made here. Others, such as EEXIST for a target
    // already in place, are final.
    if (err != EXDEV && err != EPERM && err != ENOTSUP) {
        return {err, std::generic_category()};
    }
    std::error_code ec;
    if (std::filesystem::exists(to, ec)) {
        return std::make_error_code(std::errc::file_exists);
    }
    std::filesystem::rename(from, to, ec);
    return ec;
}

}  // namespace

LegacyHelperConfig defaultLegacyHelperConfig() {
    LegacyHelperConfig c;
    c.label = NUVRO_LEGACY_LABEL;
    c.userId = ::getuid();
    c.log = [](const std::string& message) { support::activityLog(message); };
    c.ensureParkingFolder = [] { support::ensureLinkDir(); };
#if defined(__APPLE__)
    c.manager = ServiceManager::launchd;
    c.agentFile = support::homeDir() / "Library/LaunchAgents" / (c.label + ".plist");
    c.parkedFile = support::linkDir() / ("legacy-" + c.label + ".plist");
    c.tool = "/bin/launchctl";
#else
    c.manager = ServiceManager::systemd;
    c.agentFile = support::homeDir() / ".config/systemd/user" / (c.label + ".service");
    c.parkedFile = support::linkDir() / ("legacy-" + c.label + ".service");
    c.tool = "/usr/bin/systemctl";
#endif
    return c;
}

// The log is called unchecked by park and restore, so it must be set; ensureParkingFolder may be
// empty.
LegacyHelper::LegacyHelper(LegacyHelperConfig config) : config_(std::move(config)) {}

bool LegacyHelper::parked() const {
    std::error_code ec;
    return std::filesystem::exists(config_.parkedFile, ec);
}

void LegacyHelper::runTool(const std::vector<std::string>& args) const {
    // The tool's verdict does not matter: a helper that is not running fails "stop" harmlessly.
    support::runTool(config_.tool, args);
}

bool LegacyHelper::park() {
    std::error_code ec;
    if (!std::filesystem::exists(config_.agentFile, ec)) {
        return false;
    }
    const std::string unit = config_.label + ".service";
    if (config_.manager == ServiceManager::launchd) {
        // For user 501 and the default label the target is gui/501/app.nuvro.helper.
        runTool({"bootout", "gui/" + std::to_string(config_.userId) + "/" + config_.label});
    } else {
        runTool({"--user", "stop", unit});
    }
    if (config_.ensureParkingFolder) {
        config_.ensureParkingFolder();
    }
    // Drops a file left from an earlier parking. The error is not looked at, because the rename
    // below sets ec afresh and decides the outcome.
    std::filesystem::remove(config_.parkedFile, ec);
    std::filesystem::rename(config_.agentFile, config_.parkedFile, ec);
    if (ec) {
        config_.log("could not park the old NUVRO Link helper: " + ec.message());
        return false;
    }
    config_.log("parked the old NUVRO Link helper (kept at " + config_.parkedFile.string() +
                "); the app talks to NUVRO now");
    return true;
}

void LegacyHelper::restore() {
    if (!parked()) {
        return;
    }
    // The file must be back in place before the tool runs, since both service managers load the
    // helper from it.
    if (const auto ec = moveWithoutReplacing(config_.parkedFile, config_.agentFile)) {
        config_.log("could not restore the old helper: " + ec.message());
        return;
    }
    if (config_.manager == ServiceManager::launchd) {
        const std::string domain = "gui/" + std::to_string(config_.userId);
        runTool({"bootstrap", domain, config_.agentFile.string()});
        runTool({"kickstart", "-k", domain + "/" + config_.label});
    } else {
        // Makes systemd read the returned unit file before it is asked to start it.
        runTool({"--user", "daemon-reload"});
        runTool({"--user", "start", config_.label + ".service"});
    }
    config_.log("restored the old NUVRO Link helper");
}

}  // namespace nuvro::link
