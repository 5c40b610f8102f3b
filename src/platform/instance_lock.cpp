/*
 * Holds an exclusive flock for as long as an object lives, and works out which file to lock.
 * Callers pick a path with one of the file-name functions and hand it to the acquiring one, which
 * opens the file, checks it, then locks it. The open descriptor is the lock: moving the object
 * hands it over, and closing it gives the lock up.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace nuvro::platform {
namespace {

std::optional<std::string> processEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

LockFailure unavailable(const std::filesystem::path& file, const std::string& why) {
    return {LockRefusal::unavailable, "cannot use " + file.string() + ": " + why};
}

}  // namespace

support::Result<InstanceLock, LockFailure> InstanceLock::acquire(
    const std::filesystem::path& file) {
    // O_NOFOLLOW: a symbolic link planted at the name must not make us create or lock a file
    // elsewhere. O_NONBLOCK keeps a planted FIFO from hanging the open.
    int fd = -1;
    // The mode counts only when the file is created. Without O_EXCL, a file left by an earlier run
    // is opened and reused.
    do {
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP) {
            return LockFailure{LockRefusal::symbolicLink,
                               file.string() + " is a symbolic link, not the lock file"};
        }
        return unavailable(file, std::strerror(errno));
    }
    // From here the object owns the descriptor, so each early return below closes it. The failure
    // text is built before that close, so errno still belongs to the call that failed.
    InstanceLock lock(fd, file);

    // Checking the descriptor, not the path, means the file examined is the one locked, even if
    // the name is changed meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return unavailable(file, std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return unavailable(file, "not a regular file");
    }
    if (info.st_uid != ::geteuid()) {
        return unavailable(file, "owned by another user");
    }

    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EWOULDBLOCK) {
            return LockFailure{LockRefusal::heldElsewhere, file.string() + " is locked"};
        }
        return unavailable(file, std::strerror(errno));
    }
    return lock;
}

InstanceLock::InstanceLock(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(std::move(other.file_)) {}

// Gives up the lock held so far before taking the other's. Without the self-check, a self-move
// would close the descriptor and then keep its stale number.
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        file_ = std::move(other.file_);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // drops the lock
    }
}

std::filesystem::path instanceLockFile(const support::EnvLookup& env,
                                       const std::filesystem::path& privateFolder) {
    return support::runtimeFolder(env, privateFolder) / "nuvro-link.lock";
}

std::filesystem::path instanceLockFile() {
    auto file = instanceLockFile(processEnv, support::linkDir());
    // The result of mkdir is ignored: if the folder is still absent, acquiring the lock there
    // fails at its open.
    if (file.parent_path() == support::linkDir()) {
        ::mkdir(support::linkDir().c_str(), 0700);  // already there is fine
    }
    return file;
}

std::optional<std::filesystem::path> runtimeInstanceLockFile() {
    // No private folder to fall back on: the runtime folder, or none.
    const auto folder = support::runtimeFolder(processEnv, {});
    return folder.empty() ? std::nullopt : std::optional(folder / "nuvro-link.lock");
}

}  // namespace nuvro::platform
