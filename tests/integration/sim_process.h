#pragma once

// The real nuvro-sim program, started for a test with its transcript on a pipe.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace nuvro {

using Seconds = std::chrono::duration<double>;

// Upper bound for anything to happen; only reached when something is broken.
inline constexpr double kPatience = 10;

inline std::chrono::steady_clock::time_point deadlineIn(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(seconds));
}

inline int millisLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

inline std::string simProgram() {
    const char* bin = std::getenv("NUVRO_TEST_BIN");
    return std::string(bin != nullptr ? bin : ".") + "/nuvro-sim";
}

// The running simulator with its stdout on a pipe; killed when the test ends.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        std::string program = simProgram();
        std::vector<char*> argv{program.data()};
        std::vector<std::string> copies(args);
        for (std::string& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
        }
    }

    ~SimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Reads transcript lines until one contains `text`; false at end of output or after
    // kPatience.
    bool waitFor(std::string_view text) {
        auto deadline = deadlineIn(kPatience);
        while (true) {
            while (!unread_.empty()) {
                std::string line = std::move(unread_.front());
                unread_.pop_front();
                if (line.find(text) != std::string::npos) {
                    return true;
                }
            }
            if (!readMore(millisLeft(deadline))) {
                return false;
            }
        }
    }

    // Ends the program with SIGTERM and returns its exit status, as wait() does.
    int stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
        }
        return wait();
    }

    // Waits for the program to end and returns its exit status (-1 when it did not exit
    // normally); the rest of its output is then in transcript().
    int wait() {
        if (pid_ <= 0) {
            return -1;
        }
        auto deadline = deadlineIn(kPatience);
        while (readMore(millisLeft(deadline))) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& transcript() const { return all_; }

private:
    bool readMore(int timeoutMs) {
        pollfd fd{out_, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        all_.append(buffer, static_cast<std::size_t>(n));
        partial_.append(buffer, static_cast<std::size_t>(n));
        for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
            unread_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string all_;
    std::string partial_;
    std::deque<std::string> unread_;
};

}  // namespace nuvro
