#include "platform/detached_process.h"

#include "support/tool_runner.h"
#include "support/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;  // NOLINT: the POSIX way to hand the app's environment on

namespace nuvro::platform {
namespace {

using support::makeCloexecPipe;
using Fd = support::UniqueFd;

// Blocks every signal on this thread while it lives. Between fork and exec the child still has
// the app's handlers; a SIGTERM landing there must not run them (they would write into the
// app's own signal pipe).
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t previous_{};
};

[[noreturn]] void reportAndExit(int errorWrite, int code) {
    ssize_t ignored = ::write(errorWrite, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
}

// Runs in the forked child of a multi-threaded process: async-signal-safe calls only, and no
// allocation (everything it needs was prepared before the fork).
[[noreturn]] void runGrandchild(const char* path, char* const* argv, int errorWrite,
                                int descriptorLimit) {
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
        reportAndExit(errorWrite, errno);
    }
    if (grandchild > 0) {
        ::_exit(0);  // the grandchild is now init's to reap
    }

    ::setsid();  // no controlling terminal: a ^C in the app's terminal does not reach it
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &defaults, nullptr);  // fails harmlessly for SIGKILL and SIGSTOP
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0) {
        reportAndExit(errorWrite, errno);
    }
    if (null > 2) {
        ::close(null);
    }
    // Descriptors opened by libraries without close-on-exec (or by a thread between its open
    // and fcntl) would otherwise stay open in a browser that outlives the app, holding the
    // device's port or the single-instance lock.
#if defined(__linux__)
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
#endif
    {
        for (int fd = 3; fd < descriptorLimit; ++fd) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }

    ::execve(path, argv, environ);
    reportAndExit(errorWrite, errno);
}

}  // namespace

Outcome startDetached(const std::string& path, const std::vector<std::string>& args) {
    if (path.empty() || path.front() != '/') {
        return failed("not an absolute program path: " + path);
    }

    std::vector<char*> argv = support::programArguments(path, args);
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const int descriptorLimit = static_cast<int>(std::clamp(openMax, 256L, 65536L));

    Fd errorRead;
    Fd errorWrite;
    if (!makeCloexecPipe(errorRead, errorWrite)) {
        return failed(std::string("cannot start ") + path + ": " + std::strerror(errno));
    }

    pid_t child = 0;
    int forkError = 0;
    {
        AllSignalsBlocked blocked;
        child = ::fork();
        if (child == 0) {
            runGrandchild(path.c_str(), argv.data(), errorWrite.get(), descriptorLimit);
        }
        forkError = errno;
    }
    errorWrite.reset();
    if (child < 0) {
        return failed(std::string("cannot start ") + path + ": " + std::strerror(forkError));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    // The pipe reaches end of file when exec closes the grandchild's end; a number before that
    // is the errno of the step that failed.
    int code = 0;
    ssize_t got = 0;
    do {
        got = ::read(errorRead.get(), &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof code)) {
        return failed(std::string("cannot start ") + path + ": " + std::strerror(code));
    }
    return succeeded();
}

std::optional<std::string> findInSearchPath(std::string_view name, std::string_view searchPath) {
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos) {
            end = searchPath.size();
        }
        const std::string_view folder = searchPath.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/') {
            continue;
        }
        std::string candidate(folder);
        if (candidate.back() != '/') {
            candidate += '/';
        }
        candidate += name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace nuvro::platform
