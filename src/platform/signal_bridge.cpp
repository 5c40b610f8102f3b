/*
 * Carries Unix signals from the handler, where very little code may run, to an ordinary callback
 * in the Qt event loop. The handler writes the signal's number as one byte into a pipe; a socket
 * notifier sees the read end become readable and drain() calls the callback once per byte. One
 * bridge can exist at a time, because the handler finds the pipe through a single global.
 * Destroying the bridge puts the previous handlers back.
 */
#include "platform/signal_bridge.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace nuvro::platform {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// The write end of the current bridge's pipe, -1 when there is none. The handler reads it, so it
// is a lock-free atomic rather than a member.
std::atomic<int> gWriteEnd{-1};

extern "C" void forwardSignal(int signal) {
    const int savedErrno = errno;  // the interrupted code may be about to read errno
    const int fd = gWriteEnd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // Non-blocking: with the pipe full, enough wake-ups are already waiting.
        ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

// The close-on-exec flag belongs to the descriptor and O_NONBLOCK to the open file, hence two
// pairs of calls. The current flags are read first so that setting one bit keeps the others.
bool setFlags(int fd, int statusFlags) {
    const int descriptorFlags = ::fcntl(fd, F_GETFD);
    const int fileFlags = ::fcntl(fd, F_GETFL);
    return descriptorFlags >= 0 && fileFlags >= 0 &&
           ::fcntl(fd, F_SETFD, descriptorFlags | FD_CLOEXEC) == 0 &&
           ::fcntl(fd, F_SETFL, fileFlags | statusFlags) == 0;
}

}  // namespace

struct SignalBridge::Installed {
    int readEnd = -1;
    int writeEnd = -1;
    // Stays false when another bridge holds the global, so that tearing down a refused install
    // leaves the working bridge's pipe in place.
    bool published = false;  // gWriteEnd holds writeEnd
    std::vector<std::pair<int, struct sigaction>> previous;
    std::function<void(int)> onSignal;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Installed() {
        // The order matters: the old handlers return first, then the global is cleared, and only
        // then are the descriptors closed. Closing earlier would let a late signal write into an
        // unrelated file that had been given the same number.
        notifier.reset();
        for (const auto& [signal, action] : previous) {
            ::sigaction(signal, &action, nullptr);
        }
        if (published) {
            gWriteEnd.store(-1);
        }
        if (writeEnd >= 0) {
            ::close(writeEnd);
        }
        if (readEnd >= 0) {
            ::close(readEnd);
        }
    }

    // Reads until the pipe is empty, which relies on the read end being non-blocking; otherwise
    // the last read would freeze the event loop. Several signals may be waiting at one wake-up,
    // and each byte gives one call, in order of arrival.
    void drain() {
        unsigned char buffer[64];
        for (;;) {
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;  // EAGAIN: nothing more for now
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (onSignal) {
                    onSignal(buffer[i]);
                }
            }
        }
    }
};

support::Result<std::unique_ptr<SignalBridge>, std::string> SignalBridge::install(
    const std::vector<int>& signalNumbers, std::function<void(int)> onSignal) {
    auto installed = std::make_unique<Installed>();
    installed->onSignal = std::move(onSignal);

    int fds[2];
    if (::pipe(fds) != 0) {
        return std::string("cannot make the signal pipe: ") + std::strerror(errno);
    }
    installed->readEnd = fds[0];
    installed->writeEnd = fds[1];
    if (!setFlags(fds[0], O_NONBLOCK) || !setFlags(fds[1], O_NONBLOCK)) {
        return std::string("cannot set up the signal pipe: ") + std::strerror(errno);
    }
    int expected = -1;
    // Claims the global only if it still holds -1, in one atomic step, so two installs cannot both
    // succeed.
    if (!gWriteEnd.compare_exchange_strong(expected, fds[1])) {
        return std::string("a signal bridge is already installed");
    }
    installed->published = true;

    installed->notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    // The raw pointer stays valid when ownership moves to the bridge, since only the unique_ptr
    // moves. The notifier belongs to the same object and is destroyed first, which ends the
    // connection.
    Installed* raw = installed.get();
    QObject::connect(installed->notifier.get(), &QSocketNotifier::activated,
                     installed->notifier.get(), [raw] { raw->drain(); });

    // Handlers come last, when the pipe and notifier are ready, so a signal arriving right away
    // waits in the pipe until the event loop runs.
    for (const int signal : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = forwardSignal;
        sigemptyset(&action.sa_mask);
        // Lets many interrupted system calls resume by themselves instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (::sigaction(signal, &action, &previous) != 0) {
            return std::string("cannot handle signal ") + std::to_string(signal) + ": " +
                   std::strerror(errno);  // the destructor restores those already set
        }
        installed->previous.emplace_back(signal, previous);
    }
    return std::unique_ptr<SignalBridge>(new SignalBridge(std::move(installed)));
}

SignalBridge::SignalBridge(std::unique_ptr<Installed> installed)
    : installed_(std::move(installed)) {}

SignalBridge::~SignalBridge() = default;

}  // namespace nuvro::platform
