/*
 * Works out where the app keeps its files, from the platform, the environment and the account's
 * home folder. The pure resolver builds a whole table from its arguments; a cached copy for this
 * process is built on first use and serves the accessor functions. Two folders can still be
 * overridden by environment variables at each call, unless a confinement root was set. That root
 * has to be set before the first lookup, because building the table closes the door to it. The
 * runtime folder is chosen separately, after checking the owner and permissions of the candidate.
 */
#include "support/locations.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace nuvro::support {
namespace {

namespace fs = std::filesystem;

// A variable counts only when it holds an absolute path: relative values would make the
// location depend on the working folder.
std::optional<fs::path> absoluteFromEnv(const EnvLookup& env, const char* name) {
    const auto value = env(name);
    if (!value || value->empty() || value->front() != '/') {
        return std::nullopt;
    }
    return fs::path(*value);
}

// The value is copied at once, since later changes to the environment may invalidate getenv's
// pointer. A variable set to nothing gives an empty string, which absoluteFromEnv rejects.
std::optional<std::string> processEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

fs::path accountHomeDir() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system names no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles and the lookup runs again. Growth
    // ends at 1 MiB: 16384 bytes reach it after six doublings.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // `found` is null both when the lookup failed and when the user has no entry; either way the
    // empty path tells resolveLocations that the home is unknown.
    if (found == nullptr || found->pw_dir == nullptr) {
        return {};
    }
    // pw_dir points into `buffer`, so the path must take its copy before the function returns.
    return fs::path(found->pw_dir);
}

// Set at most once, before any location is resolved; read-only afterwards.
std::optional<fs::path> gConfinedRoot;
// Tells confineLocations that the table has been built, or is being built, and can no longer be
// redirected.
std::atomic<bool> gResolved{false};

const Locations& cachedLocations() {
    static const Locations locations = [] {
        // Raised before the root is read, so a later confineLocations call fails instead of having
        // no effect on the table.
        gResolved = true;
        if (gConfinedRoot) {
            // A lookup that finds nothing, with the root as account home, makes every entry fall
            // below the root on both platforms.
            return resolveLocations(
                currentPlatform(), [](const char*) { return std::optional<std::string>(); },
                *gConfinedRoot);
        }
        return resolveLocations(currentPlatform(), processEnv, accountHomeDir());
    }();
    return locations;
}

// Callers pass an entry of cachedLocations() as `fallback`, so the table is already fixed when the
// root is tested here. Unlike absoluteFromEnv, this accepts a relative path as it stands.
fs::path overridable(const char* variable, const fs::path& fallback) {
    if (gConfinedRoot) {
        return fallback;
    }
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    return fs::path(value);
}

}  // namespace

Platform currentPlatform() {
#if defined(__APPLE__)
    return Platform::macos;
#else
    return Platform::linux;
#endif
}

Locations resolveLocations(Platform platform, const EnvLookup& env, const fs::path& accountHome) {
    // An empty or relative account home counts as unknown, so the "/" default applies further
    // down.
    const std::optional<fs::path> account =
        accountHome.is_absolute() ? std::optional<fs::path>(accountHome) : std::nullopt;

    Locations out;
    if (platform == Platform::linux) {
        // As every Linux desktop program does: $HOME first, the user database after.
        out.home = absoluteFromEnv(env, "HOME").value_or(account.value_or("/"));
        // With HOME=/home/u and no XDG variables, the log becomes
        // /home/u/.local/state/nuvro-link/NUVRO-Link.log.
        const fs::path state =
            absoluteFromEnv(env, "XDG_STATE_HOME").value_or(out.home / ".local" / "state");
        const fs::path config =
            absoluteFromEnv(env, "XDG_CONFIG_HOME").value_or(out.home / ".config");
        out.logFile = state / "nuvro-link" / "NUVRO-Link.log";
        out.historyFile = state / "nuvro-link" / "history.sqlite3";
        out.settingsFile = config / "nuvro-link" / "settings.json";
        out.claudeAppDir = config / "Claude";
    } else {
        out.home = account.value_or("/");
        const fs::path library = out.home / "Library";
        out.logFile = library / "Logs" / "NUVRO-Link.log";
        // Logs is shared by every app: a generic name needs a folder of its own there.
        out.historyFile = library / "Logs" / "NUVRO Link" / "history.sqlite3";
        out.settingsFile = library / "Application Support" / "NUVRO Link" / "settings.json";
        out.claudeAppDir = library / "Application Support" / "Claude";
    }
    // These four hang off the home folder on both platforms and do not follow the XDG variables.
    out.claudeConfigDir = out.home / ".claude";
    out.codexHome = out.home / ".codex";
    out.linkDir = out.home / ".nuvro-link";
    out.iconsDir = out.home / "NUVRO Icons";
    return out;
}

bool confineLocations(const fs::path& root) {
    if (gResolved || !root.is_absolute()) {
        return false;
    }
    // The root is a plain variable without a lock, so it must be written before other threads can
    // read it.
    gConfinedRoot = root;
    return true;
}

fs::path homeDir() {
    return cachedLocations().home;
}

fs::path claudeConfigDir() {
    return overridable("CLAUDE_CONFIG_DIR", cachedLocations().claudeConfigDir);
}

fs::path codexHome() {
    return overridable("CODEX_HOME", cachedLocations().codexHome);
}

fs::path claudeAppDir() {
    return cachedLocations().claudeAppDir;
}

fs::path linkDir() {
    return cachedLocations().linkDir;
}

fs::path iconsDir() {
    return cachedLocations().iconsDir;
}

fs::path logFile() {
    // The static makes folder creation a single attempt per process: a folder deleted later is not
    // made again by this call.
    static const fs::path file = [] {
        fs::path path = cachedLocations().logFile;
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored);
        return path;
    }();
    return file;
}

fs::path historyFile() {
    return cachedLocations().historyFile;
}

fs::path settingsFile() {
    return cachedLocations().settingsFile;
}

void ensureLinkDir() {
    // Passing an error code selects the overload that reports file system errors through it
    // instead of throwing. An existing folder is no error, so repeated calls do no harm.
    std::error_code ignored;
    fs::create_directories(linkDir(), ignored);
}

namespace {

// A folder of this user's that nobody else may write to: in any other, another user could put
// a socket or a lock at our names first.
bool isPrivateFolder(const std::string& folder) {
    struct stat info {};
    // stat follows symbolic links, so the target's owner and mode decide. Mode 0700 or 0755
    // passes; 0775 fails on the group write bit.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::filesystem::path runtimeFolder(const EnvLookup& env,
                                    const std::filesystem::path& privateFolder) {
    const auto runtime = env("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && runtime->front() == '/' && isPrivateFolder(*runtime)) {
        return *runtime;
    }
    // Returned without any check: the caller vouches for this folder.
    return privateFolder;
}

std::filesystem::path runtimeFolder() {
    // linkDir() is evaluated before the choice is made, so this call fixes the location table even
    // when XDG_RUNTIME_DIR wins.
    return runtimeFolder(
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        },
        linkDir());
}

}  // namespace nuvro::support
