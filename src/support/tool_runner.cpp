#include "support/tool_runner.h"

#include "support/unique_fd.h"

#include <unicode/utf8.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

extern char** environ;  // NOLINT: the POSIX way to hand the app's environment on

namespace nuvro::support {
namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

bool makePipe(Pipe& pipe) {
    return makeCloexecPipe(pipe.read, pipe.write);
}

class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions() {
        if (ok_) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() {
        if (ok_) {
            ::posix_spawnattr_destroy(&attr_);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

// Writing to a tool that exits without reading its input raises SIGPIPE, which would end the
// whole app. The signal is blocked on this thread while we write and, if our writes raised it,
// taken off the pending set again before the old mask comes back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            int taken = 0;
            ::sigwait(&pipeSet_, &taken);  // returns at once: the signal is pending
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipeSet_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

bool isValidUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// Feeds `input` to the tool while reading everything it prints. Both pipes are watched together
// so a tool that writes a lot before reading cannot deadlock against us.
void exchange(UniqueFd& inputEnd, const std::string& input, UniqueFd& outputEnd,
              std::string& output) {
    std::size_t written = 0;
    if (inputEnd.valid()) {
        const int flags = ::fcntl(inputEnd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(inputEnd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
            inputEnd.reset();  // cannot write safely: the tool sees an empty input
        } else if (input.empty()) {
            inputEnd.reset();
        }
    }

    char buffer[65536];
    while (inputEnd.valid() || outputEnd.valid()) {
        pollfd fds[2];
        nfds_t count = 0;
        int inputIndex = -1;
        int outputIndex = -1;
        if (outputEnd.valid()) {
            outputIndex = static_cast<int>(count);
            fds[count++] = pollfd{outputEnd.get(), POLLIN, 0};
        }
        if (inputEnd.valid()) {
            inputIndex = static_cast<int>(count);
            fds[count++] = pollfd{inputEnd.get(), POLLOUT, 0};
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }

        if (inputIndex >= 0 && fds[inputIndex].revents != 0) {
            const ssize_t n =
                ::write(inputEnd.get(), input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                if (written == input.size()) {
                    inputEnd.reset();  // end of file for the tool
                }
            } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                inputEnd.reset();  // the tool stopped reading (EPIPE): the rest is dropped
            }
        }

        if (outputIndex >= 0 && fds[outputIndex].revents != 0) {
            const ssize_t n = ::read(outputEnd.get(), buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                outputEnd.reset();
            }
        }
    }
}

}  // namespace

ToolResult runTool(const std::string& path, const std::vector<std::string>& args,
                   const std::optional<std::string>& input) {
    const ToolResult failed{-1, {}};
    if (path.empty() || path.front() != '/') {
        return failed;  // never resolved against the working folder
    }

    Pipe out;
    Pipe in;
    if (!makePipe(out) || (input && !makePipe(in))) {
        return failed;
    }

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) {
        return failed;
    }
    bool configured = true;
    if (input) {
        configured =
            configured && ::posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), 0) == 0;
    } else {
        configured = configured && ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null",
                                                                      O_RDONLY, 0) == 0;
    }
    configured =
        configured && ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), 1) == 0 &&
        ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) == 0;

    // The tool starts with default signal handling and nothing blocked, whatever this thread or
    // the app has set up (an ignored SIGPIPE or a blocked SIGTERM would otherwise carry over).
    sigset_t allSignals;
    sigfillset(&allSignals);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    configured = configured &&
                 ::posix_spawnattr_setsigdefault(attributes.get(), &allSignals) == 0 &&
                 ::posix_spawnattr_setsigmask(attributes.get(), &noSignals) == 0 &&
                 ::posix_spawnattr_setflags(attributes.get(), flags) == 0;
    if (!configured) {
        return failed;
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // glibc and macOS report a failed exec of the new program as the result of posix_spawn.
    if (::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ) !=
        0) {
        return failed;
    }
    out.write.reset();
    in.read.reset();

    ToolResult result;
    {
        std::optional<SigpipeBlock> sigpipeBlock;
        if (input) {
            sigpipeBlock.emplace();
        }
        exchange(in.write, input ? *input : std::string(), out.read, result.output);
    }
    in.write.reset();
    out.read.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return failed;
        }
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.status = WTERMSIG(status);
    } else {
        result.status = -1;
    }
    if (!isValidUtf8(result.output)) {
        result.output.clear();
    }
    return result;
}

}  // namespace nuvro::support
