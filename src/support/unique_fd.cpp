/*
 * Closes descriptors, writes to them and makes pipes; each new pipe end is handed to its owner
 * before it is renumbered, so a failure there leaks neither.
 */
#include "support/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace nuvro::support {
namespace {

bool liftAboveStdio(UniqueFd& fd) {
    if (fd.get() > 2) {
        return true;
    }
    // Takes the lowest free number from 3 up; close-on-exec is asked for again because a duplicate
    // does not inherit it.
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
        return false;
    }
    fd.reset(moved);
    return true;
}

}  // namespace

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

bool UniqueFd::close() {
    // Given up first, so the destructor cannot close the same number again, even after a failure.
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // If 3 of 10 bytes went out, the next pass writes the other 7.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool makeCloexecPipe(UniqueFd& read, UniqueFd& write) {
    int fds[2];
#if defined(__APPLE__)
    // No pipe2 here; posix_spawn's POSIX_SPAWN_CLOEXEC_DEFAULT closes the race for tools.
    if (::pipe(fds) != 0) {
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
#endif
    read.reset(fds[0]);
    write.reset(fds[1]);
    return liftAboveStdio(read) && liftAboveStdio(write);
}

}  // namespace nuvro::support
