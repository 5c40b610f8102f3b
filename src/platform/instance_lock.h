#pragma once

#include "support/locations.h"
#include "support/result.h"

#include <filesystem>
#include <string>

// One running copy of the app per user: the first copy holds a lock; a second one sees it held.

namespace nuvro::platform {

/// Why the lock was not taken.
enum class LockRefusal {
    heldElsewhere,  ///< another running process holds it: another copy of the app runs
    unavailable,    ///< the lock file cannot be used (unsafe, foreign or unwritable): no verdict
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

/// "nuvro-link.lock" in `XDG_RUNTIME_DIR` when that is an absolute path, else
/// "/tmp/nuvro-link-<uid>.lock".
std::filesystem::path instanceLockFile(const support::EnvLookup& env, unsigned uid);
/// The same for this process's environment and user.
std::filesystem::path instanceLockFile();

}  // namespace nuvro::platform
