// Whether a program of this user runs: the one question the app asks of the processes.
#include "support/processes.h"

#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that the
// child gets the environment of the test.
extern char** environ;

namespace nuvro::support {
namespace {

TEST(ClaudeCodeProcess, IsKnownByItsProgramOrTheCliItRuns) {
    const struct {
        const char* program;
        std::vector<std::string> arguments;
        bool claudeCode;
    } cases[] = {
        {"/home/u/.local/share/claude/versions/2.1.290/claude", {"claude"}, true},
        {"/home/u/.local/bin/claude", {}, true},
        {"/usr/bin/node",
         {"node", "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js", "--resume"},
         true},
        {"/usr/bin/node", {"node", "/home/u/.npm-global/bin/claude"}, true},
        {"/usr/lib/claude-desktop/claude-desktop", {"claude-desktop"}, false},
        {"/usr/bin/nuvro-link", {"nuvro-link", "status"}, false},
        {"/bin/sh", {"sh", "-c", "echo claude"}, false},
        {"/usr/bin/vim", {"vim", "notes-on-claude.md"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isClaudeCode(ProcessFacts{c.program, c.arguments}), c.claudeCode) << c.program;
    }
}

TEST(UserProcesses, ARunningProgramIsFoundByItsFile) {
    testing::TempDir dir;
    const auto program = dir / "claude";
    // A private copy of sleep gives a harmless process whose path no other process shares, under
    // the name isClaudeCode looks for.
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::string path = program.string();
    std::string seconds = "30";
    // posix_spawn wants pointers to writable characters, hence the std::string buffers, and a null
    // pointer to end the list.
    char* argv[] = {path.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);

    // The child may not have switched to its new program yet when posix_spawn returns, so the
    // search is repeated until it succeeds.
    EXPECT_TRUE(testing::waitUntil([&] {
        return userProcessRuns([&](const ProcessFacts& p) { return p.program == program; });
    })) << "the program was never found";
    // There is no opposite check after the kill, since the person running the test may have a
    // Claude Code of their own open.
    EXPECT_TRUE(claudeCodeRuns());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // waitpid has collected the child by now. Without it the killed process would linger as a
    // zombie in the process table.
    EXPECT_FALSE(userProcessRuns([&](const ProcessFacts& p) { return p.program == program; }));
}

}  // namespace
}  // namespace nuvro::support
