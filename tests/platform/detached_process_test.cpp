/*
 * Runs startDetached on a small recording script and checks from the files it writes that
 * arguments, descriptors, signal settings and parentage are as they should be. The script works on
 * its own, so each test that starts it waits for its "done" file before reading the others.
 * Programs that cannot start must be reported through the returned Outcome. The last test covers
 * findInSearchPath, which picks a program from a colon-separated list of folders.
 */
#include "platform/detached_process.h"

#include "qt_test_support.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace nuvro::platform {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using testing::writeScript;

// A fake tool that records its arguments and what it inherited, then marks itself done.
void writeRecordingTool(const TempDir& dir) {
    // The script touches "done" as its last step, so once that file exists the args, fds, stdin
    // and status files are complete.
    const std::string out = dir.path().string();
    writeScript(dir / "tool",
                "out='" + out +
                    "'\n"
                    "printf '%s\\n' \"$@\" > \"$out/args\"\n"
                    "ls /proc/$$/fd > \"$out/fds\"\n"
                    "readlink /proc/$$/fd/0 > \"$out/stdin\"\n"
                    // Read by the shell itself: while it waits for a child of its own (grep),
                    // the shell blocks nearly every signal, which a child would see.
                    "while read -r line; do case \"$line\" in SigIgn*|SigBlk*|PPid*) "
                    "printf '%s\\n' \"$line\";; esac; done < /proc/$$/status > \"$out/status\"\n"
                    "touch \"$out/done\"\n");
}

TEST(StartDetached, argumentsArriveIntactWithoutAShell) {
    TempDir dir;
    writeRecordingTool(dir);
    // A shell on the way would show itself in each of these: it would split the words, run the
    // touch commands, strip the quotes or drop the empty argument.
    const std::vector<std::string> args = {"two words; touch " + (dir / "pwned").string(),
                                           "$(touch " + (dir / "pwned").string() + ")",
                                           "'quoted' \"too\"", "", "-R"};

    ASSERT_TRUE(startDetached((dir / "tool").string(), args).ok());

    ASSERT_TRUE(testing::waitForFile(dir / "done"));
    std::string expected;
    for (const auto& arg : args) {
        // The script's printf repeats its format for each argument, so the empty one appears as a
        // blank line and is not lost from the comparison.
        expected += arg + "\n";
    }
    EXPECT_EQ(readFile(dir / "args"), expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(StartDetached, programGetsNoneOfTheAppsDescriptorsNorItsSignalSettings) {
    TempDir dir;
    writeRecordingTool(dir);
    // A descriptor opened without close-on-exec, as a careless library might leave one.
    const int leaky = ::open((dir / "leaky").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(leaky, 0);
    // The copy made by dup2 never has close-on-exec set, and 57 is far above the numbers a small
    // script opens itself, so seeing it in the list means it was inherited.
    ASSERT_EQ(::dup2(leaky, 57), 57);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    // An ignored signal and a blocked mask both survive exec, unlike a handler, so the program
    // would start with them unless startDetached resets them.
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
    sigset_t blockUsr1;
    sigemptyset(&blockUsr1);
    sigaddset(&blockUsr1, SIGUSR1);
    sigset_t oldMask;
    ::pthread_sigmask(SIG_BLOCK, &blockUsr1, &oldMask);

    // The result is checked only after the mask, the SIGTERM action and the descriptors are
    // restored, since a failing ASSERT returns at once and would leave them changed for later
    // tests.
    const Outcome started = startDetached((dir / "tool").string(), {});

    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGTERM, &previous, nullptr);
    ::close(57);
    ::close(leaky);
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(testing::waitForFile(dir / "done"));

    const std::string fds = readFile(dir / "fds");
    EXPECT_EQ(fds.find("57\n"), std::string::npos) << fds;
    EXPECT_EQ(readFile(dir / "stdin"), "/dev/null\n");
    const std::string status = readFile(dir / "status");
    // Signals 1..31 (the ones the app could have set): glibc keeps 32 and 33 for itself and
    // they may arrive ignored from whoever started the test, out of anyone's reach.
    const auto ignoredAt = status.find("SigIgn:\t");
    ASSERT_NE(ignoredAt, std::string::npos) << status;
    // "SigIgn:" and its tab take 8 characters, then come 16 hex digits in which signal n is bit
    // n-1. An inherited ignored SIGTERM, signal 15, would show as 0x4000, and the 0x7fffffff mask
    // keeps signals 1 to 31.
    const unsigned long long ignored = std::stoull(status.substr(ignoredAt + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << status;
    EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
    EXPECT_EQ(status.find("PPid:\t" + std::to_string(::getpid()) + "\n"), std::string::npos)
        << "the program is not the app's child";
    // Nothing is left for the app to reap.
    errno = 0;
    // A child that was still running would give 0 and a finished one its pid; -1 with ECHILD means
    // the process has no children at all. This also relies on earlier tests leaving none behind.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(StartDetached, reportsProgramsThatCannotStart) {
    TempDir dir;
    writeFile(dir / "not-executable", "#!/bin/sh\n");
    ::chmod((dir / "not-executable").c_str(), 0644);
    struct Case {
        std::string path;
        std::string mentions;
    };
    // The first two texts are the system's own for ENOENT and EACCES, so the cause reaches the
    // caller. A bare name or an empty path is refused as not absolute, without any search.
    const Case cases[] = {
        {(dir / "missing").string(), "No such file"},
        {(dir / "not-executable").string(), "Permission denied"},
        {"tool", "not an absolute program path"},
        {"", "not an absolute program path"},
    };
    for (const auto& c : cases) {
        const Outcome started = startDetached(c.path, {});
        ASSERT_FALSE(started.ok()) << c.path;
        EXPECT_NE(started.error().find(c.mentions), std::string::npos) << started.error();
    }
}

TEST(FindInSearchPath, takesTheFirstExecutableInAnAbsoluteFolder) {
    TempDir dir;
    writeScript(dir / "late" / "tool", "");
    writeScript(dir / "early" / "tool", "");
    writeFile(dir / "plain" / "tool", "not executable");
    std::filesystem::create_directories(dir / "folder" / "tool");
    writeScript(dir / "relative" / "tool", "");
    // The working folder belongs to the whole process, so the test leaves the temporary folder
    // again at its end.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);  // a relative entry would find ./relative/tool

    struct Case {
        std::string searchPath;
        std::optional<std::string> found;
    };
    const std::string d = dir.path().string();
    // In the second row plain/tool lacks the execute bit and folder/tool is a directory, so the
    // search goes on to late. In the third, the empty entry between the colons does not stand for
    // the current folder. A trailing slash is not doubled in the result.
    const Case cases[] = {
        {d + "/early:" + d + "/late", d + "/early/tool"},
        {d + "/plain:" + d + "/folder:" + d + "/late", d + "/late/tool"},
        {"relative::" + d + "/plain", std::nullopt},
        {"relative", std::nullopt},
        {"", std::nullopt},
        {d + "/early/", d + "/early/tool"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findInSearchPath("tool", c.searchPath), c.found) << c.searchPath;
    }
    // A name with a slash is not searched for, even though early/tool exists under this folder.
    EXPECT_EQ(findInSearchPath("early/tool", d), std::nullopt);
    ASSERT_EQ(::chdir("/"), 0);
}

}  // namespace
}  // namespace nuvro::platform
