#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

namespace nuvro::link {

/// The handful of system calls the serial port makes, behind one seam so tests can inject
/// EINTR, EAGAIN, short writes and hang-ups. Each member has the system call's own contract:
/// the result, with errno set on failure.
///
/// Thread safety: the real implementation is stateless; fakes say their own.
class SysCalls {
public:
    virtual ~SysCalls() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int poll(struct pollfd* fds, nfds_t count, int timeoutMs) = 0;
    virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
    virtual ssize_t write(int fd, const void* buffer, size_t size) = 0;
    virtual int tcgetattr(int fd, struct termios* attributes) = 0;
    virtual int tcsetattr(int fd, int when, const struct termios* attributes) = 0;
    virtual int tcflush(int fd, int queue) = 0;
    /// Sets (`on`) or clears the modem-control bits in `bits` (TIOCM_DTR, TIOCM_RTS).
    virtual int setModemBits(int fd, int bits, bool on) = 0;
};

/// The operating system's calls. Lives for the whole process.
SysCalls& realSysCalls();

}  // namespace nuvro::link
