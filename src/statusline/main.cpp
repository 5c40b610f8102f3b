// nuvro-statusline: Claude Code's status-line command. Claude Code starts it after message
// updates, up to a few times a second, so it is small (the core alone, no Qt) and quick: it
// reads the session object Claude Code passes on standard input, prints one short line for
// Claude Code's bar, and hands the plan figures in it to the running NUVRO Link, if one runs.

#include "statusline/status_line.h"
#include "support/locations.h"
#include "support/posix_compat.h"
#include "support/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace {

using nuvro::statusline::Figures;
using nuvro::statusline::InputFault;
using Clock = std::chrono::steady_clock;

// The running copy answers from its event loop; a copy that is stuck must not stall Claude Code.
constexpr int kChannelMs = 500;
constexpr std::size_t kMaxReply = std::size_t{64} << 10;

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, msLeft(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// All of standard input, bounded in size and in time.
std::variant<std::string, InputFault> readInput() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(nuvro::statusline::kInputMs);
    std::string text;
    char buffer[16384];
    for (;;) {
        if (!waitFor(STDIN_FILENO, POLLIN, deadline)) {
            return InputFault::tooSlow;
        }
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) {
            return text;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return InputFault::unreadable;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > nuvro::statusline::kMaxInput) {
            return InputFault::tooLarge;
        }
    }
}

// One request to the running copy; its answer, or absent when none runs (or it is another
// user's, or it does not answer in time).
std::optional<std::string> ask(const std::string& request) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kChannelMs);
    const std::filesystem::path socketFile = nuvro::support::runtimeFolder() / "nuvro-link.socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketFile.native().size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, socketFile.c_str(), socketFile.native().size() + 1);

    nuvro::support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (!fd.valid() || ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(fd.get(), F_SETFL, O_NONBLOCK) != 0) {
        return std::nullopt;
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) {
            return std::nullopt;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (!waitFor(fd.get(), POLLOUT, deadline) ||
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            return std::nullopt;
        }
    }
    // Where others may write, anybody could have made the socket first: tell them nothing.
    if (nuvro::support::peerUser(fd.get()) != ::geteuid()) {
        return std::nullopt;
    }
    const std::string line = request + '\n';
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t wrote = ::write(fd.get(), line.data() + sent, line.size() - sent);
        if (wrote > 0) {
            sent += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno != EINTR && errno != EAGAIN) {
            return std::nullopt;
        } else if (!waitFor(fd.get(), POLLOUT, deadline)) {
            return std::nullopt;
        }
    }
    std::string reply;
    char buffer[4096];
    while (reply.find('\n') == std::string::npos && reply.size() <= kMaxReply) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0) {
            reply.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR && errno != EAGAIN) {
            return std::nullopt;
        } else if (!waitFor(fd.get(), POLLIN, deadline)) {
            return std::nullopt;
        }
    }
    const auto end = reply.find('\n');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    reply.resize(end);
    return reply;
}

void printLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string_view arg = argv[1];
        if (arg == "--help" || arg == "-h") {
            printLine("usage: nuvro-statusline < status-line-object");
            printLine(
                "Claude Code's statusLine command: prints \"NUVRO 5h 42% \u00b7 wk 15%\" and "
                "hands the figures to the running NUVRO Link.");
            return 0;
        }
        std::fprintf(stderr, "nuvro-statusline: takes no arguments (see --help)\n");
        return 2;
    }
    // A running copy that goes away mid-request must not end this program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    const auto input = readInput();
    if (const auto* fault = std::get_if<InputFault>(&input)) {
        const auto message = nuvro::statusline::faultMessage(*fault);
        std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
        return 1;
    }
    const auto figures = nuvro::statusline::parseInput(std::get<std::string>(input));
    if (!figures) {
        const auto message = nuvro::statusline::faultMessage(InputFault::notJSONObject);
        std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
        return 1;
    }
    if (figures->any()) {
        ask(nuvro::statusline::figuresRequest(*figures));  // nothing to do when none runs
        printLine(nuvro::statusline::barText(*figures));
        return 0;
    }
    // Claude Code gives no figures before the session's first reply: show the running copy's.
    Figures shown;
    if (const auto report = ask("status")) {
        shown = nuvro::statusline::figuresFromReport(*report).value_or(Figures{});
    }
    printLine(nuvro::statusline::barText(shown));
    return 0;
}
