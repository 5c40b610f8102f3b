/*
 * Works out from the environment which display socket the GUI would use, then tries a plain
 * connection to it. displayTarget turns the variables into a target without touching the network,
 * and reachable connects by the target's kind, closing the descriptor straight away. No X11 or
 * Wayland data is exchanged, so success means only that something accepted the connection.
 * unreachableDisplay joins the two and words the failure.
 */
#include "program/display_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>

namespace nuvro::program {
namespace {

// Connects `fd` to `address`, waiting at most `timeoutMs` for the answer.
bool connectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return false;
    }
    if (::connect(fd, address, length) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) {
        return false;
    }
    // A socket also polls as writable when its connection attempt failed, so the outcome has to be
    // read from SO_ERROR; 0 means connected.
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool reachableSocket(const std::string& path, bool abstract, int timeoutMs) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    // Leaves room for one more byte: the leading zero of an abstract name or the terminating zero
    // of a path.
    if (path.size() + offset >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name is exactly as long as the length says, so a trailing zero would make it a
    // different name; a path counts its terminator. For the 17 characters of "/tmp/.X11-unix/X0"
    // both forms add 18 bytes to the offset of sun_path.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool ok =
        connectWithin(fd, reinterpret_cast<const sockaddr*>(&address), length, timeoutMs);
    ::close(fd);
    return ok;
}

bool reachableTcp(const std::string& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return false;
    }
    bool ok = false;
    // A host may resolve to several addresses, such as IPv6 and IPv4; the first that connects ends
    // the loop, and one whose socket cannot be created is passed over.
    for (const addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0) {
            ok = connectWithin(fd, a->ai_addr, a->ai_addrlen, timeoutMs);
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

// "[host]:number[.screen]" into the host and the number; absent for any other form.
std::optional<std::pair<std::string, int>> xDisplay(const std::string& display) {
    // The last colon divides the two, so "localhost:10.0" gives "localhost" and 10, the screen
    // being dropped. A value with a slash is a path of some kind and is not parsed.
    const auto colon = display.rfind(':');
    if (colon == std::string::npos || display.find('/') != std::string::npos) {
        return std::nullopt;
    }
    std::string number = display.substr(colon + 1);
    if (const auto dot = number.find('.'); dot != std::string::npos) {
        number.resize(dot);
    }
    // Four digits at most keep std::stoi in range and the TCP port derived from the number at
    // 15999 or less.
    if (number.empty() || number.size() > 4 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::pair{display.substr(0, colon), std::stoi(number)};
}

}  // namespace

std::optional<DisplayTarget> displayTarget(const EnvRead& env) {
    const auto platform = env("QT_QPA_PLATFORM");
    const auto display = env("DISPLAY");
    const auto wayland = env("WAYLAND_DISPLAY");
    // The platform is the part before any ':' options, and a list means "try these in turn".
    const std::string chosen = platform ? platform->substr(0, platform->find_first_of(":;")) : "";
    // A chosen platform decides alone: "wayland-egl;xcb" counts as Wayland by its prefix, even
    // with DISPLAY set. With none chosen, DISPLAY wins over WAYLAND_DISPLAY. If xcb is chosen
    // without DISPLAY, neither branch below applies and the result is absent.
    const bool x11 = platform ? chosen == "xcb" : display.has_value();
    const bool onWayland = platform ? chosen.rfind("wayland", 0) == 0 : !display && wayland;
    if (x11 && display) {
        const auto parsed = xDisplay(*display);
        if (!parsed) {
            return std::nullopt;
        }
        const auto& [host, number] = *parsed;
        DisplayTarget target;
        target.shown = "DISPLAY=" + *display;
        if (host.empty() || host == "unix") {
            target.kind = DisplayTarget::Kind::x11Socket;
            target.path = "/tmp/.X11-unix/X" + std::to_string(number);
        } else {
            target.kind = DisplayTarget::Kind::x11Tcp;
            target.host = host;
            target.port = 6000 + number;
        }
        return target;
    }
    if (onWayland) {
        const std::string name = wayland.value_or("wayland-0");
        DisplayTarget target{DisplayTarget::Kind::wayland, "WAYLAND_DISPLAY=" + name, name, "", 0};
        // An absolute name is already the socket's path. A relative one is looked up in the
        // runtime folder: "wayland-1" under /run/user/1000 becomes /run/user/1000/wayland-1.
        // Without that folder the bare name stays, and reachable refuses it for lacking a leading
        // slash.
        if (name.empty() || name.front() != '/') {
            const auto runtime = env("XDG_RUNTIME_DIR");
            if (!runtime) {
                return target;  // nowhere to look: the path alone cannot be reached
            }
            target.path = *runtime + "/" + name;
        }
        return target;
    }
    return std::nullopt;
}

bool reachable(const DisplayTarget& target, int timeoutMs) {
    switch (target.kind) {
        case DisplayTarget::Kind::x11Socket:
            // The X server listens on the abstract name too, which a container may share alone.
            return reachableSocket(target.path, true, timeoutMs) ||
                   reachableSocket(target.path, false, timeoutMs);
        case DisplayTarget::Kind::x11Tcp:
            return reachableTcp(target.host, target.port, timeoutMs);
        case DisplayTarget::Kind::wayland:
            return !target.path.empty() && target.path.front() == '/' &&
                   reachableSocket(target.path, false, timeoutMs);
    }
    return false;
}

std::optional<std::string> unreachableDisplay() {
    constexpr int kTimeoutMs = 3000;
    const auto target = displayTarget([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0' ? std::optional<std::string>(value)
                                                  : std::nullopt;
    });
    // Having no target counts as no objection, so the caller goes on as if the display had
    // answered.
    if (!target || reachable(*target, kTimeoutMs)) {
        return std::nullopt;
    }
    return "the display " + target->shown + " cannot be reached";
}

}  // namespace nuvro::program
