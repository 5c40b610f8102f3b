/*
 * Checks how a script is handed to a terminal emulator, or to an `open` tool by a second runner.
 * Terminals and tool are shell scripts that write down their own path and arguments, so a test can
 * compare exactly what ran, and a missing record shows what did not. A terminal's record is waited
 * for, while the open tool's record and exit status count as soon as `run` returns. Failures come
 * back as an error text in the result.
 */
#include "platform/script_runner.h"

#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace nuvro::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using testing::writeScript;

// A fake tool that records how it was called ($0, then one argument a line) in `record`; the
// record appears complete or not at all.
void writeRecordingTool(const fs::path& tool, const fs::path& record, int status = 0) {
    // The exit comes after the record is in place, so a tool told to fail still leaves one.
    writeScript(tool, "printf '%s\\n' \"$0\" \"$@\" > '" + record.string() + ".part'\nmv '" +
                          record.string() + ".part' '" + record.string() + "'\nexit " +
                          std::to_string(status) + "\n");
}

// A detached terminal writes its record some time after `run` returned.
std::string waitForRecord(const fs::path& record) {
    testing::waitUntil([&] { return fs::exists(record); });
    return readFile(record);
}

TEST(TerminalScriptRunner, usesTheFirstInstalledTerminalWithItsOwnWayToRunAProgram) {
    struct Case {
        std::string terminal;
        // What stands between the terminal's name and the script; empty for kitty, which takes the
        // program directly.
        std::vector<std::string> argsBeforeScript;
    };
    // The order is the order of preference the runner must keep. With `first` at 2, konsole and
    // all below it are installed, and the record must hold konsole's path, `-e` and the script.
    const std::vector<Case> preference{
        {"x-terminal-emulator", {"-e"}},
        {"gnome-terminal", {"--"}},
        {"konsole", {"-e"}},
        {"xfce4-terminal", {"-x"}},
        {"kitty", {}},
        {"alacritty", {"-e"}},
        {"xterm", {"-e"}},
    };
    for (std::size_t first = 0; first < preference.size(); ++first) {
        SCOPED_TRACE(preference[first].terminal);
        TempDir dir;
        // Every less preferred terminal is installed too; only `first` may run.
        for (std::size_t i = first; i < preference.size(); ++i) {
            writeRecordingTool(dir / "bin" / preference[i].terminal,
                               dir / ("ran-" + preference[i].terminal));
        }
        // The space in the folder name shows that the path stays one argument.
        const fs::path script = dir / "link dir/connect-claude.command";
        writeScript(script, "exit 0\n");

        // A relative and an empty entry come first; neither may keep the search from reaching the
        // real folder.
        TerminalScriptRunner runner("relative/bin::" + (dir / "bin").string());
        ASSERT_TRUE(runner.run(script).ok());

        std::string expected = (dir / "bin" / preference[first].terminal).string() + "\n";
        for (const auto& arg : preference[first].argsBeforeScript) {
            expected += arg + "\n";
        }
        expected += script.string() + "\n";
        EXPECT_EQ(waitForRecord(dir / ("ran-" + preference[first].terminal)), expected);
        // Starts after `first`, because the terminals before it were not installed in this round.
        for (std::size_t i = first + 1; i < preference.size(); ++i) {
            EXPECT_FALSE(fs::exists(dir / ("ran-" + preference[i].terminal)));
        }
    }
}

TEST(TerminalScriptRunner, failsWithAReasonWhenNoTerminalCanRun) {
    TempDir dir;
    writeFile(dir / "script.command", "#!/bin/bash\n");
    // Not executable: not a terminal at all.
    writeFile(dir / "bin/xterm", "#!/bin/sh\n");
    EXPECT_EQ(TerminalScriptRunner((dir / "bin").string()).run(dir / "script.command").error(),
              "no terminal emulator found");

    // Executable, but not a program the system can start.
    writeScript(dir / "broken/xterm", "");
    // Overwriting the script changes its contents but leaves it executable, so the search accepts
    // it and only the start fails.
    writeFile(dir / "broken/xterm", "no interpreter line\n");
    const auto broken = TerminalScriptRunner((dir / "broken").string()).run(dir / "script.command");
    ASSERT_FALSE(broken.ok());
    // Though a terminal runs detached, a failed start must still reach the caller with the
    // system's reason. Only that part is compared, not the words around it.
    EXPECT_NE(broken.error().find("Exec format error"), std::string::npos) << broken.error();
}

TEST(OpenToolScriptRunner, handsTheScriptToTheOpenTool) {
    TempDir dir;
    const fs::path script = dir / "connect-openai.command";
    writeRecordingTool(dir / "open", dir / "open-record");
    EXPECT_TRUE(OpenToolScriptRunner((dir / "open").string()).run(script).ok());
    // Read without waiting: `run` has to return only after the tool has ended.
    EXPECT_EQ(readFile(dir / "open-record"),
              (dir / "open").string() + "\n" + script.string() + "\n");

    writeRecordingTool(dir / "open-failing", dir / "failing-record", 1);
    const auto failed = OpenToolScriptRunner((dir / "open-failing").string()).run(script);
    ASSERT_FALSE(failed.ok());
    // The script itself plays no part in this failure; the tool's own exit status is what gets
    // reported, along with its path.
    EXPECT_EQ(failed.error(), (dir / "open-failing").string() + " ended with status 1");

    // Here nothing can be started at all, which must come back as a failed result too.
    EXPECT_FALSE(OpenToolScriptRunner((dir / "missing").string()).run(script).ok());
}

}  // namespace
}  // namespace nuvro::platform
