/*
 * Passes each call of the SysCalls interface straight to the operating system, leaving the result
 * and errno untouched for the caller. The leading :: matters: without it a member would call
 * itself.
 */
#include "link/sys_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace nuvro::link {
namespace {

class RealSysCalls final : public SysCalls {
public:
    // No mode is passed on, so `flags` must not ask for a file to be created.
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int poll(struct pollfd* fds, nfds_t count, int timeoutMs) override {
        return ::poll(fds, count, timeoutMs);
    }
    ssize_t read(int fd, void* buffer, size_t size) override { return ::read(fd, buffer, size); }
    ssize_t write(int fd, const void* buffer, size_t size) override {
        return ::write(fd, buffer, size);
    }
    int tcgetattr(int fd, struct termios* attributes) override {
        return ::tcgetattr(fd, attributes);
    }
    int tcsetattr(int fd, int when, const struct termios* attributes) override {
        return ::tcsetattr(fd, when, attributes);
    }
    int tcflush(int fd, int queue) override { return ::tcflush(fd, queue); }
    // Changes only the lines named in `bits`; the other modem lines keep their state.
    int setModemBits(int fd, int bits, bool on) override {
        return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
    }
};

}  // namespace

SysCalls& realSysCalls() {
    static RealSysCalls calls;
    return calls;
}

}  // namespace nuvro::link
