#include "link/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace nuvro::link {

std::string SerialError::text() const {
    switch (kind) {
        case Kind::open:
            return "open(" + std::to_string(code) + ")";
        case Kind::io:
            return "io(" + std::to_string(code) + ")";
        case Kind::timeout:
            return "timeout";
    }
    return "timeout";
}

SerialPort::SerialPort(std::string path, SysCalls& sys, support::Clock& clock)
    : path_(std::move(path)), sys_(sys), clock_(clock) {}

SerialPort::~SerialPort() {
    closePort();
}

std::optional<SerialError> SerialPort::openPort() {
    if (!wake_.open()) {
        return SerialError::openFailed(errno);
    }
    fd_ = sys_.open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int err = errno;
        fd_ = -1;
        return SerialError::openFailed(err);
    }
    // Only the open can fail: a port that refuses attributes still carries bytes, and the
    // watchdog above judges whether the device answers.
    struct termios tio {};
    sys_.tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    sys_.tcsetattr(fd_, TCSANOW, &tio);
    sys_.tcflush(fd_, TCIOFLUSH);
    sys_.setModemBits(fd_, TIOCM_RTS, false);
    sys_.setModemBits(fd_, TIOCM_DTR, false);
    return std::nullopt;
}

support::Result<std::string, SerialError> SerialPort::readChunk(int timeoutMs) {
    if (fd_ < 0) {
        return SerialError::io(EBADF);
    }
    // The port first: the scripted calls of the tests answer for the first descriptor.
    struct pollfd fds[2]{};
    fds[0].fd = fd_;
    fds[0].events = POLLIN;
    fds[1].fd = wake_.fd();
    fds[1].events = POLLIN;
    const int ready = sys_.poll(fds, 2, timeoutMs);
    if (ready < 0) {
        if (errno == EINTR) {
            return std::string();
        }
        return SerialError::io(errno);
    }
    if (ready == 0) {
        return std::string();
    }
    if (fds[1].revents != 0) {
        // Taken before the caller looks at what it was woken for, so a wake given later ends
        // the next read instead of being lost.
        wake_.drain();
    }
    const short revents = fds[0].revents;
    if (revents == 0) {
        return std::string();  // woken, nothing to read
    }
    const bool broken = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    if (broken && (revents & POLLIN) == 0) {
        return SerialError::io(ENXIO);  // the device is gone
    }
    char buffer[2048];
    const ssize_t n = sys_.read(fd_, buffer, sizeof buffer);
    if (n > 0) {
        return std::string(buffer, static_cast<size_t>(n));
    }
    if (n == 0) {
        return SerialError::io(ENXIO);  // end of file: unplugged
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return std::string();
    }
    return SerialError::io(errno);
}

std::optional<SerialError> SerialPort::writeLine(std::string_view text) {
    if (fd_ < 0) {
        return SerialError::io(EBADF);
    }
    std::string bytes(text);
    bytes.push_back('\n');
    const double deadline = clock_.steadyNow() + 2.0;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = sys_.write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return SerialError::io(errno);
        }
        // The deadline is checked only when nothing moved, so a slow but steady port never
        // times out.
        if (clock_.steadyNow() > deadline) {
            return SerialError::timedOut();
        }
        struct pollfd pfd {};
        pfd.fd = fd_;
        pfd.events = POLLOUT;
        sys_.poll(&pfd, 1, 50);
    }
    return std::nullopt;
}

void SerialPort::pulseReset() {
    if (fd_ < 0) {
        return;
    }
    sys_.setModemBits(fd_, TIOCM_DTR, false);
    clock_.sleepFor(0.1);
    sys_.setModemBits(fd_, TIOCM_RTS, true);
    clock_.sleepFor(0.2);
    sys_.setModemBits(fd_, TIOCM_RTS, false);
    clock_.sleepFor(0.1);
}

void SerialPort::closePort() {
    if (fd_ >= 0) {
        sys_.close(fd_);  // never retried on EINTR: the descriptor is gone either way
    }
    fd_ = -1;
}

std::vector<std::string> listPortCandidates(const std::filesystem::path& dir,
                                            std::string_view prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with(prefix)) {
            names.push_back(std::move(name));
        }
    }
    // std::string compares bytes as unsigned, which is code-point order for UTF-8 names.
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& name : names) {
        paths.push_back((dir / name).string());
    }
    return paths;
}

std::vector<std::string> discoverPorts() {
    if (const char* forced = std::getenv("NUVRO_PORT"); forced != nullptr && *forced != '\0') {
        return {forced};
    }
#if defined(__APPLE__)
    return listPortCandidates("/dev", "cu.usbmodem");
#else
    // Linux names USB CDC ACM devices ttyACM0, ttyACM1, ...
    return listPortCandidates("/dev", "ttyACM");
#endif
}

}  // namespace nuvro::link
