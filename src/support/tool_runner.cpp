#include "support/tool_runner.h"

#include "model/utf8.h"
#include "support/shutdown.h"
#include "support/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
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

using Clock = std::chrono::steady_clock;

// How an exchange with a tool ended.
enum class Ending { finished, outOfTime, tooMuchOutput, cancelled };

// Milliseconds to wait in one poll: never past the deadline, and short enough that a quitting
// app is noticed promptly.
int pollSlice(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 100));
}

// Feeds `input` to the tool while reading everything it prints. Both pipes are watched together
// so a tool that writes a lot before reading cannot deadlock against us.
Ending exchange(UniqueFd& inputEnd, const std::string& input, UniqueFd& outputEnd,
                std::string& output, Clock::time_point deadline, std::size_t maxOutput) {
    std::size_t written = 0;
    if (inputEnd.valid()) {
        const int flags = ::fcntl(inputEnd.get(), F_GETFL);
        // Nothing to write, or no safe way to write it: the tool sees an empty input.
        if (input.empty() || flags < 0 ||
            ::fcntl(inputEnd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
            inputEnd.reset();
        }
    }

    char buffer[65536];
    while (inputEnd.valid() || outputEnd.valid()) {
        if (shuttingDown()) {
            return Ending::cancelled;
        }
        if (Clock::now() >= deadline) {
            return Ending::outOfTime;
        }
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
        const int ready = ::poll(fds, count, pollSlice(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Ending::finished;
        }
        if (ready == 0) {
            continue;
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
                if (output.size() > maxOutput) {
                    return Ending::tooMuchOutput;
                }
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                outputEnd.reset();
            }
        }
    }
    return Ending::finished;
}

// Waits for the tool to end, until the deadline; false when it is still running then (or the
// app began to quit). The status is stored in `status`.
bool waitForExit(pid_t pid, Clock::time_point deadline, int& status) {
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done < 0 && errno != EINTR) {
            status = -1;
            return true;  // nothing to wait for (already reaped): give up on it
        }
        if (Clock::now() >= deadline || shuttingDown()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Kills the tool and everything it started (they share its process group), then reaps it.
void killTool(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);  // in case the group was never set up
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::atomic<std::size_t> toolsRunning{0};

// Counts a started tool until it is reaped.
class RunningTool {
public:
    RunningTool() { ++toolsRunning; }
    ~RunningTool() { --toolsRunning; }
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;
};

}  // namespace

std::size_t runningTools() {
    return toolsRunning.load();
}

std::vector<char*> programArguments(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    // exec takes char* for historical reasons; it never writes through them.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

ToolResult runTool(const std::string& path, const std::vector<std::string>& args,
                   const std::optional<std::string>& input, const ToolLimits& limits) {
    ToolResult failed{-1, {}};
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
    // Its own process group, so a tool that overstays is killed with everything it started.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    configured = configured &&
                 ::posix_spawnattr_setsigdefault(attributes.get(), &allSignals) == 0 &&
                 ::posix_spawnattr_setsigmask(attributes.get(), &noSignals) == 0 &&
                 ::posix_spawnattr_setpgroup(attributes.get(), 0) == 0 &&
                 ::posix_spawnattr_setflags(attributes.get(), flags) == 0;
    if (!configured) {
        return failed;
    }

    std::vector<char*> argv = programArguments(path, args);

    pid_t pid = 0;
    const RunningTool running;
    // glibc and macOS report a failed exec of the new program as the result of posix_spawn.
    if (::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ) !=
        0) {
        return failed;
    }
    out.write.reset();
    in.read.reset();

    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::clamp(limits.seconds, 0.0, 1e6)));
    ToolResult result;
    Ending ending = Ending::finished;
    {
        std::optional<SigpipeBlock> sigpipeBlock;
        if (input) {
            sigpipeBlock.emplace();
        }
        ending = exchange(in.write, input ? *input : std::string(), out.read, result.output,
                          deadline, limits.outputBytes);
    }
    in.write.reset();
    out.read.reset();

    int status = 0;
    if (ending != Ending::finished || !waitForExit(pid, deadline, status)) {
        killTool(pid);
        return failed;
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.status = WTERMSIG(status);
    } else {
        result.status = -1;
    }
    if (!model::isValidUTF8(result.output)) {
        result.output.clear();
    }
    return result;
}

}  // namespace nuvro::support
