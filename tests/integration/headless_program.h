#pragma once

// The real nuvro-link program, started for a test in an environment of its own, and the settings
// that point it at a loopback server.

#include "testing/loopback_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nuvro {

// The program under test, with its own environment; SIGKILLed if a test leaves it running.
// Standard output goes to `output`, standard error there too unless `errors` is given.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::filesystem::path& output,
            const std::optional<std::filesystem::path>& errors = std::nullopt) {
        std::string program = std::string(std::getenv("NUVRO_TEST_BIN")) + "/nuvro-link";
        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore(env);
        std::vector<char*> envp;
        for (auto& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errors) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors->c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        } else {
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }
        const int rc =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << program;
        }
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }

    // Waits up to `seconds` for the program to be ended by signal `number`; false when it ended
    // otherwise or is still running.
    bool endedBySignal(int number, double seconds = 10) {
        int status = 0;
        if (!testing::waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                seconds)) {
            return false;
        }
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == number;
    }

    // Sends SIGTERM and returns the exit status (-1 when it did not exit by itself in time).
    int terminate() {
        ::kill(pid_, SIGTERM);
        return wait();
    }
    // Waits up to 10 s for the program to end; its exit status, or -1.
    int wait() {
        int status = 0;
        if (!testing::waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 10)) {
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

using testing::waitUntil;

// Settings in `config` (XDG_CONFIG_HOME) with every host the program asks pointing at `server`.
inline void pointSettingsAt(const std::filesystem::path& config,
                            const testing::LoopbackServer& server) {
    testing::writeFile(config / "nuvro-link/settings.json",
                       nlohmann::json{{"claudeAPIHost", server.baseURL()},
                                      {"claudeAuthHost", server.baseURL()},
                                      {"chatGPTHost", server.baseURL()},
                                      {"makerHost", server.baseURL()}}
                           .dump());
}

}  // namespace nuvro
