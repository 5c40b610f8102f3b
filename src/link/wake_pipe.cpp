#include "link/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace nuvro::link {
namespace {

bool setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

bool WakePipe::open() {
    // makeCloexecPipe already covers macOS, which has no pipe2; O_NONBLOCK is plain fcntl there.
    support::UniqueFd read;
    support::UniqueFd write;
    if (!support::makeCloexecPipe(read, write) || !setNonBlocking(read.get()) ||
        !setNonBlocking(write.get())) {
        return false;
    }
    read_ = std::move(read);
    write_ = std::move(write);
    return true;
}

void WakePipe::signal() const {
    if (!write_.valid()) {
        return;
    }
    const char byte = 1;
    // EAGAIN: the pipe is full, so the reader is woken already.
    while (::write(write_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
}

void WakePipe::drain() const {
    if (!read_.valid()) {
        return;
    }
    char bytes[64];
    for (;;) {
        const ssize_t n = ::read(read_.get(), bytes, sizeof bytes);
        if (n > 0 || (n < 0 && errno == EINTR)) {
            continue;
        }
        return;  // empty (EAGAIN) or closed
    }
}

}  // namespace nuvro::link
