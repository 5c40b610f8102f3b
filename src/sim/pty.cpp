/*
 * Opens a pseudo-terminal pair and keeps a symlink that gives its changing path a stable name. A
 * Pty owns both descriptors, with -1 meaning none, and closes them when it is destroyed or
 * assigned over. A PortLink remembers the target it last set, so that it later removes only its
 * own link.
 */
#include "sim/pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits.h>
#include <stdlib.h>
#include <utility>
#include <vector>

namespace nuvro::sim {
namespace {

// Reads errno, so call it directly after the failed call, before anything else can change it.
std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

Pty::~Pty() {
    close();
}

Pty::Pty(Pty&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      slave_(std::exchange(other.slave_, -1)),
      slavePath_(std::move(other.slavePath_)) {
    // A moved-from string has no guaranteed content, so it is emptied explicitly.
    other.slavePath_.clear();
}

Pty& Pty::operator=(Pty&& other) noexcept {
    if (this != &other) {
        close();
        master_ = std::exchange(other.master_, -1);
        slave_ = std::exchange(other.slave_, -1);
        slavePath_ = std::move(other.slavePath_);
        other.slavePath_.clear();
    }
    return *this;
}

// An early return leaves no descriptor open, because the destructor of `pty` closes what was
// opened so far.
support::Result<Pty, std::string> Pty::open() {
    Pty pty;
    pty.master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master_ < 0) {
        return failure("posix_openpt");
    }
    if (::grantpt(pty.master_) != 0) {
        return failure("grantpt");
    }
    if (::unlockpt(pty.master_) != 0) {
        return failure("unlockpt");
    }
    const char* name = ::ptsname(pty.master_);
    if (name == nullptr) {
        return failure("ptsname");
    }
    pty.slavePath_ = name;
    int flags = ::fcntl(pty.master_, F_GETFL);
    // The current flags are read first so that setting O_NONBLOCK keeps the others.
    if (flags < 0 || ::fcntl(pty.master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        return failure("fcntl(O_NONBLOCK)");
    }
    ::fcntl(pty.master_, F_SETFD, FD_CLOEXEC);
    // Holding the slave side open keeps the terminal alive between host connections; on Linux,
    // reads from the master fail with EIO once no slave is open.
    pty.slave_ = ::open(pty.slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave_ < 0) {
        return failure(("open " + pty.slavePath_).c_str());
    }
    termios attrs{};
    // Raw mode stops the terminal from echoing the simulator's lines back to it and from
    // translating line ends. A failure here does not fail the open.
    if (::tcgetattr(pty.slave_, &attrs) == 0) {
        ::cfmakeraw(&attrs);
        ::tcsetattr(pty.slave_, TCSANOW, &attrs);
    }
    return pty;
}

void Pty::close() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    slavePath_.clear();
}

// symlink() cannot replace an existing name but rename() can, so the path switches from the old
// port to the new one without a gap.
support::Result<bool, std::string> PortLink::pointTo(const std::string& target) {
    std::string temporary = path_ + ".new." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        return failure(("symlink " + temporary).c_str());
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        // The message is built before unlink(), which may overwrite errno.
        std::string message = failure(("rename to " + path_).c_str());
        ::unlink(temporary.c_str());
        return message;
    }
    target_ = target;
    return true;
}

void PortLink::remove() {
    if (!target_) {
        return;
    }
    // Someone may have re-pointed the path since; leave theirs alone.
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink() adds no terminating zero, so the text is built from the returned length.
    ssize_t n = ::readlink(path_.c_str(), buffer.data(), buffer.size() - 1);
    if (n >= 0 && std::string(buffer.data(), static_cast<std::size_t>(n)) == *target_) {
        ::unlink(path_.c_str());
    }
    target_.reset();
}

}  // namespace nuvro::sim
