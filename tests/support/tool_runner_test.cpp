#include "support/tool_runner.h"

#include "support/shutdown.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nuvro::support {
namespace {

using testing::TempDir;
using testing::writeFile;
using testing::writeScript;

class RunTool : public ::testing::Test {
protected:
    std::string script(const std::string& name, const std::string& body) {
        const auto path = dir_ / name;
        writeScript(path, body);
        return path.string();
    }

    TempDir dir_;
};

TEST_F(RunTool, returnsExitStatusAndStandardOutput) {
    struct Case {
        const char* name;
        const char* body;
        int status;
        const char* output;
    };
    const Case cases[] = {
        {"success", "printf 'line one\\n  two  \\n'\n", 0, "line one\n  two  \n"},
        {"failure keeps its output", "printf 'partial'\nexit 3\n", 3, "partial"},
        {"error output is discarded", "echo visible\necho hidden >&2\nexit 44\n", 44, "visible\n"},
        {"killed by a signal", "printf before\nkill -TERM $$\n", 15, "before"},
        {"invalid UTF-8 gives empty text", "printf 'ok \\377\\376'\n", 0, ""},
        {"overlong UTF-8 gives empty text", "printf '\\300\\257'\n", 0, ""},
        {"valid UTF-8 is kept", "printf 'caf\\303\\251 \\342\\202\\254'\n", 0, "café €"},
        {"silent tool", "exit 0\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runTool(script("tool", c.body), {});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
    }
}

TEST_F(RunTool, passesArgumentsWithoutAShell) {
    const auto tool = script("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    const auto result = runTool(tool, {"two words", "$HOME", "*", "", "a;b"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "[two words][$HOME][*][][a;b]");
}

TEST_F(RunTool, givesTheToolTheAppsEnvironment) {
    ::setenv("NUVRO_TOOL_RUNNER_TEST", "seen", 1);
    const auto result = runTool(script("env", "printf '%s' \"$NUVRO_TOOL_RUNNER_TEST\"\n"), {});
    ::unsetenv("NUVRO_TOOL_RUNNER_TEST");
    EXPECT_EQ(result.output, "seen");
}

TEST_F(RunTool, cannotStartGivesMinusOneAndEmptyText) {
    writeFile(dir_ / "not-executable", "#!/bin/sh\necho hi\n");
    const std::string cases[] = {
        (dir_ / "missing").string(),
        (dir_ / "not-executable").string(),
        dir_.path().string(),  // a folder
        "sh",                  // no search path: a bare name is never looked up
        "",
    };
    for (const auto& path : cases) {
        SCOPED_TRACE(path);
        const auto result = runTool(path, {});
        EXPECT_EQ(result.status, -1);
        EXPECT_EQ(result.output, "");
    }
}

TEST_F(RunTool, standardInputIsEmptyWithoutInput) {
    // Reading stdin must end at once rather than wait on whatever the app's stdin is.
    const auto result = runTool(script("cat", "cat\necho done\n"), {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "done\n");
}

TEST_F(RunTool, writesInputToStandardInputAndClosesIt) {
    const auto tool = script("echo-input", "printf '<'\ncat\nprintf '>'\n");
    EXPECT_EQ(runTool(tool, {}, std::string("secret-token\n")).output, "<secret-token\n>");
    EXPECT_EQ(runTool(tool, {}, std::string()).output, "<>");
}

TEST_F(RunTool, largeInputAndOutputDoNotDeadlock) {
    // cat echoes while it reads: writing all input before reading would block both sides once
    // the pipes fill up.
    std::string input;
    for (int i = 0; input.size() < 4'000'000; ++i) {
        input += "line " + std::to_string(i) + "\n";
    }
    const auto result = runTool(script("cat", "cat\n"), {}, input,
                                {.seconds = 120, .outputBytes = std::size_t{8} << 20});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), input.size());
    EXPECT_TRUE(result.output == input);
}

TEST_F(RunTool, toolThatIgnoresItsInputDoesNotHurtTheApp) {
    // The tool exits without reading: our writes meet a closed pipe, which must not raise a
    // SIGPIPE that ends the test process.
    const std::string input(8'000'000, 'x');
    const auto result = runTool(script("quick", "echo quick\nexit 7\n"), {}, input);
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.output, "quick\n");
}

TEST_F(RunTool, manyOutputBytesAreReadBeforeWaiting) {
    const auto result =
        runTool(script("big",
                       "i=0\nwhile [ $i -lt 20000 ]; do echo 0123456789abcdef0123456789;"
                       " i=$((i+1)); done\n"),
                {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), 20000u * 27u);
}

TEST_F(RunTool, concurrentRunsKeepTheirOwnInputAndOutput) {
    const auto tool = script("echo-input", "cat\n");
    std::vector<std::thread> threads;
    std::vector<std::string> outputs(6);
    for (std::size_t t = 0; t < outputs.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string input =
                    "thread " + std::to_string(t) + " run " + std::to_string(i) + "\n";
                const auto result = runTool(tool, {}, input);
                if (result.output != input) {
                    outputs[t] += "got [" + result.output + "] for [" + input + "]\n";
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& problems : outputs) {
        EXPECT_EQ(problems, "");
    }
}

// Whether process `pid` is gone (or a zombie waiting for its new parent to reap it).
bool processGone(pid_t pid) {
    if (::kill(pid, 0) != 0) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

TEST_F(RunTool, aToolThatOverstaysIsKilledWithWhatItStarted) {
    struct Case {
        std::string name;
        std::string body;
    };
    const Case cases[] = {
        {"hangs", "sleep 1000 & echo $! > \"$1\"\nwait\n"},
        // Output closed early: end of file comes at once, but the tool never exits.
        {"lingers", "sleep 1000 & echo $! > \"$1\"\nexec >&-\nwait\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pidFile = dir_ / (c.name + ".pid");
        const auto started = std::chrono::steady_clock::now();
        const auto result =
            runTool(script(c.name, c.body), {pidFile.string()}, std::nullopt, {.seconds = 0.5});
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(result.status, -1);
        EXPECT_EQ(result.output, "");
        EXPECT_LT(took, 30.0);  // a guard against hanging, not a measurement
        const pid_t child = std::stoi(testing::readFile(pidFile));
        EXPECT_TRUE(testing::waitUntil([&] { return processGone(child); }))
            << "the tool's own child outlived it";
    }
}

TEST_F(RunTool, aToolThatPrintsPastItsCapIsKilled) {
    const auto flood = script("flood", "while :; do echo 0123456789abcdef; done\n");
    const auto result = runTool(flood, {}, std::nullopt, {.seconds = 60, .outputBytes = 64 * 1024});
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.output, "");
    // Within the cap the output comes back whole.
    const auto small = runTool(script("small", "printf 'x%.0s' $(seq 1 1000)\n"), {}, std::nullopt,
                               {.seconds = 60, .outputBytes = 1000});
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.output.size(), 1000u);
}

TEST_F(RunTool, quittingEndsARunAtOnce) {
    const auto tool = script("slow", "sleep 1000\n");
    std::thread quitter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        setShuttingDown(true);
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = runTool(tool, {}, std::nullopt, {.seconds = 600});
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    quitter.join();
    setShuttingDown(false);
    EXPECT_EQ(result.status, -1);
    EXPECT_LT(took, 60.0);  // a guard against hanging: without the flag it runs 600 s
}

#if defined(__linux__)
// The pipes runTool makes are close-on-exec: the tool sees its own stdin and stdout and none of
// the pipe ends it came from (nor those of tools other threads start at the same time).
TEST_F(RunTool, toolInheritsNoPipeEndsBeyondItsStandardStreams) {
    // Pipes this test process already hands to children (say, a build tool's job server) are
    // not ours to judge.
    std::set<std::string> inherited;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0 && !ec) {
            inherited.insert(target.string());
        }
    }

    const auto tool = script("fds",
                             "for f in /proc/$$/fd/*; do n=${f##*/}\n"
                             "  if [ \"$n\" -gt 2 ]; then readlink \"$f\"; fi\n"
                             "done\n"
                             "exit 0\n");
    for (const bool withInput : {false, true}) {
        SCOPED_TRACE(withInput ? "with input" : "without input");
        const auto result =
            runTool(tool, {}, withInput ? std::optional<std::string>("x") : std::nullopt);
        ASSERT_EQ(result.status, 0);
        ASSERT_NE(result.output, "");  // the shell's own script descriptor at least
        std::istringstream lines(result.output);
        for (std::string target; std::getline(lines, target);) {
            if (target.rfind("pipe:", 0) == 0) {
                EXPECT_TRUE(inherited.count(target)) << "leaked " << target;
            }
        }
    }
}
#endif

}  // namespace
}  // namespace nuvro::support
