#pragma once

#include "support/locations.h"
#include "support/result.h"

#include <filesystem>
#include <optional>
#include <string>

// One running copy of the app per user: the first copy holds a lock; a second one sees it held.

namespace nuvro::platform {

/// Why the lock was not taken.
enum class LockRefusal {
    heldElsewhere,  ///< another running process holds it: another copy of the app runs
    symbolicLink,   ///< a symbolic link stands at the lock's name: someone meddled, no verdict
    unavailable,    ///< the lock file cannot be used (not a file, foreign, unwritable)
};

struct LockFailure {
    LockRefusal refusal = LockRefusal::unavailable;
    std::string detail;  ///< what went wrong, for the log
};

/// An exclusive flock on a lock file, held until the object dies (or the process ends, even by
/// a crash: the system drops the lock then, so a file left by a dead copy never blocks). The
/// file itself stays: removing it would let two copies lock two different files.
///
/// Thread safety: the object is not shared; the descriptor is close-on-exec, so programs the
/// app starts never inherit the lock.
class InstanceLock {
public:
    /// Takes the lock at `file`, creating it with mode 0600. Refuses symbolic links and files
    /// that are not regular or not the user's own (a file in a shared folder such as /tmp may
    /// have been planted by someone else).
    static support::Result<InstanceLock, LockFailure> acquire(const std::filesystem::path& file);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    const std::filesystem::path& file() const { return file_; }

private:
    InstanceLock(int fd, std::filesystem::path file);

    int fd_ = -1;
    std::filesystem::path file_;
};

/// "nuvro-link.lock" in `support::runtimeFolder(env, privateFolder)`. The command channel's
/// socket lives beside the lock.
std::filesystem::path instanceLockFile(const support::EnvLookup& env,
                                       const std::filesystem::path& privateFolder);
/// The same for this process's environment, with the app's own hidden folder (`linkDir`) as
/// the private folder; that folder is created (mode 0700) when the lock goes there.
std::filesystem::path instanceLockFile();
/// The lock file where `instanceLockFile` puts it only when that is `XDG_RUNTIME_DIR` (a private
/// folder of this user's that the session empties); absent when the lock would go into the home.
/// For the demo, which makes nothing in the home, and whose own `linkDir` is its private folder.
std::optional<std::filesystem::path> runtimeInstanceLockFile();

}  // namespace nuvro::platform
