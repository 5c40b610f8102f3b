/*
 * Checks where the program keeps its files, at two levels. resolveLocations is called with a
 * made-up platform, environment and account home, so the rules of both platforms are tested on
 * either one. The functions without arguments answer for the running process from a table that is
 * settled at the first question. confineLocations can move that table under another root only
 * before then, so its tests run in child processes.
 */
#include "support/locations.h"

#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <system_error>
#include <utility>

namespace nuvro::support {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// One row gives the inputs of resolveLocations and the paths it must return. Paths that follow
// from home or logFile by a fixed rule are not listed here but derived in the loop.
struct PlatformCase {
    const char* name;
    Platform platform;
    // A name absent from the map counts as unset, which is not the same as a name mapped to an
    // empty text.
    std::map<std::string, std::string> env;
    // The home folder from the user's account, as opposed to the one HOME names. An empty path
    // stands for an account without one.
    fs::path accountHome;
    // Expected:
    fs::path home;
    fs::path logFile;
    fs::path settingsFile;
    fs::path claudeAppDir;
};

TEST(ResolveLocations, mapsEachPlatformsFolders) {
    // On Linux an absolute HOME wins, then the account's home, then "/". XDG_STATE_HOME moves the
    // log and XDG_CONFIG_HOME moves the settings and the Claude folder, each only if absolute:
    // "st" and "" both leave the defaults under home. On macOS neither HOME nor the XDG variables
    // have an effect, even when the account has no home.
    const PlatformCase cases[] = {
        {"linux uses HOME and the XDG defaults",
         Platform::linux,
         {{"HOME", "/home/ann"}},
         "/home/acct",
         "/home/ann",
         "/home/ann/.local/state/nuvro-link/NUVRO-Link.log",
         "/home/ann/.config/nuvro-link/settings.json",
         "/home/ann/.config/Claude"},
        {"linux without HOME uses the account's home",
         Platform::linux,
         {},
         "/home/acct",
         "/home/acct",
         "/home/acct/.local/state/nuvro-link/NUVRO-Link.log",
         "/home/acct/.config/nuvro-link/settings.json",
         "/home/acct/.config/Claude"},
        {"linux ignores a relative or empty HOME",
         Platform::linux,
         {{"HOME", "ann"}},
         "/home/acct",
         "/home/acct",
         "/home/acct/.local/state/nuvro-link/NUVRO-Link.log",
         "/home/acct/.config/nuvro-link/settings.json",
         "/home/acct/.config/Claude"},
        {"linux follows absolute XDG folders",
         Platform::linux,
         {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/st"}, {"XDG_CONFIG_HOME", "/cfg"}},
         "/home/acct",
         "/home/ann",
         "/st/nuvro-link/NUVRO-Link.log",
         "/cfg/nuvro-link/settings.json",
         "/cfg/Claude"},
        {"linux ignores relative XDG folders",
         Platform::linux,
         {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "st"}, {"XDG_CONFIG_HOME", ""}},
         "/home/acct",
         "/home/ann",
         "/home/ann/.local/state/nuvro-link/NUVRO-Link.log",
         "/home/ann/.config/nuvro-link/settings.json",
         "/home/ann/.config/Claude"},
        {"linux with no home at all falls back to the root",
         Platform::linux,
         {},
         "",
         "/",
         "/.local/state/nuvro-link/NUVRO-Link.log",
         "/.config/nuvro-link/settings.json",
         "/.config/Claude"},
        {"macos uses the account's home and Library",
         Platform::macos,
         {{"HOME", "/elsewhere"}, {"XDG_STATE_HOME", "/st"}, {"XDG_CONFIG_HOME", "/cfg"}},
         "/Users/ann",
         "/Users/ann",
         "/Users/ann/Library/Logs/NUVRO-Link.log",
         "/Users/ann/Library/Application Support/NUVRO Link/settings.json",
         "/Users/ann/Library/Application Support/Claude"},
        {"macos never falls back to HOME",
         Platform::macos,
         {{"HOME", "/elsewhere"}},
         "",
         "/",
         "/Library/Logs/NUVRO-Link.log",
         "/Library/Application Support/NUVRO Link/settings.json",
         "/Library/Application Support/Claude"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup reads the row's map in place of the real environment, so the outcome does not
        // depend on the machine running the test.
        const auto env = [&c](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        const Locations got = resolveLocations(c.platform, env, c.accountHome);
        EXPECT_EQ(got.home, c.home);
        EXPECT_EQ(got.logFile, c.logFile);
        // Beside the log; on macOS in a folder of its own there.
        EXPECT_EQ(got.historyFile, c.platform == Platform::linux
                                       ? c.logFile.parent_path() / "history.sqlite3"
                                       : c.logFile.parent_path() / "NUVRO Link/history.sqlite3");
        EXPECT_EQ(got.settingsFile, c.settingsFile);
        EXPECT_EQ(got.claudeAppDir, c.claudeAppDir);
        // These four hang directly off home on both platforms. The row that sets XDG_CONFIG_HOME
        // to "/cfg" therefore still expects "/home/ann/.claude".
        EXPECT_EQ(got.claudeConfigDir, c.home / ".claude");
        EXPECT_EQ(got.codexHome, c.home / ".codex");
        EXPECT_EQ(got.linkDir, c.home / ".nuvro-link");
        EXPECT_EQ(got.iconsDir, c.home / "NUVRO Icons");
    }
}

TEST(Locations, environmentOverridesApplyOnEachCall) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        fs::path claudeExpected;
        fs::path codexExpected;
    };
    // Asked of the process itself, so the expected defaults hold for whichever user runs the test.
    const fs::path home = homeDir();
    // An empty value counts as unset, but any other text is taken literally. Unlike HOME and the
    // XDG folders, a relative path is accepted here: "rel/cfg" comes back as "rel/cfg".
    const Case cases[] = {
        {"unset", std::nullopt, home / ".claude", home / ".codex"},
        {"empty", std::string(), home / ".claude", home / ".codex"},
        {"absolute", std::string("/opt/cfg"), "/opt/cfg", "/opt/cfg"},
        {"tilde is not expanded", std::string("~/cfg"), "~/cfg", "~/cfg"},
        {"relative is kept as given", std::string("rel/cfg"), "rel/cfg", "rel/cfg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each row within one process, so a value remembered from an earlier call
        // would fail the next row.
        ScopedEnv claude("CLAUDE_CONFIG_DIR", c.value);
        ScopedEnv codex("CODEX_HOME", c.value);
        EXPECT_EQ(claudeConfigDir(), c.claudeExpected);
        EXPECT_EQ(codexHome(), c.codexExpected);
    }
}

TEST(Locations, processTableMatchesThisPlatform) {
    const fs::path home = homeDir();
    EXPECT_TRUE(home.is_absolute());
    EXPECT_EQ(linkDir(), home / ".nuvro-link");
    EXPECT_EQ(iconsDir(), home / "NUVRO Icons");
    // Only the file name is compared, because on Linux the folder may come from the
    // XDG_CONFIG_HOME of whoever runs the test.
    EXPECT_EQ(settingsFile().filename(), "settings.json");
#if defined(__APPLE__)
    EXPECT_EQ(currentPlatform(), Platform::macos);
#else
    EXPECT_EQ(currentPlatform(), Platform::linux);
#endif
}

// Confinement changes the process's table for good: each case runs in a child process of its own.
std::string outsideRoot(const fs::path& root) {
    // Every location the process can be asked for belongs in this list; one left out would escape
    // the confinement test unnoticed.
    const std::pair<const char*, fs::path> all[] = {
        {"home", homeDir()},        {"claude", claudeConfigDir()},
        {"codex", codexHome()},     {"claudeApp", claudeAppDir()},
        {"link", linkDir()},        {"icons", iconsDir()},
        {"log", logFile()},         {"settings", settingsFile()},
        {"history", historyFile()},
    };
    std::string outside;
    for (const auto& [name, path] : all) {
        // rfind with position 0 is a test for a prefix. The added "/" matters: without it
        // "/tmp/ab" would pass as lying under "/tmp/a". The root itself is allowed too.
        if (path.string().rfind(root.string() + "/", 0) != 0 && path != root) {
            outside += std::string(name) + "=" + path.string() + " ";
        }
    }
    return outside;
}

TEST(LocationsDeathTest, confinedLocationsStayUnderTheRootWhateverTheEnvironmentSays) {
    // In this style the child starts the test program afresh and runs just this test. A plain fork
    // would inherit a table already settled by an earlier test, and confineLocations would then
    // refuse.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this line too, before the confinement, so it must not ask for a location. In
    // the child the relative root is tried first and has to be refused without using up the chance
    // to confine. The four variables are set before that, so a location still following them shows
    // up in the printed list. Both the exit code and the text on stderr must match.
    const fs::path root = fs::temp_directory_path() / "nuvro-locations-confined";
    EXPECT_EXIT(
        {
            ::setenv("CLAUDE_CONFIG_DIR", "/elsewhere/claude", 1);
            ::setenv("CODEX_HOME", "/elsewhere/codex", 1);
            ::setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
            ::setenv("XDG_STATE_HOME", "/elsewhere/state", 1);
            const bool confined = !confineLocations("relative/root") && confineLocations(root);
            const std::string outside = outsideRoot(root);
            std::fprintf(stderr, "confined=%d outside=[%s]\n", confined, outside.c_str());
            std::error_code ignored;
            fs::remove_all(root, ignored);
            std::exit(confined && outside.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "confined=1 outside=\\[\\]");
}

TEST(LocationsDeathTest, confiningComesTooLateOnceALocationWasAskedFor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Asking for settingsFile settles the table, so the confinement that follows must return false
    // and leave the path as it was. The empty pattern at the end accepts whatever the child
    // prints, which leaves the exit code to decide.
    EXPECT_EXIT(
        {
            const fs::path before = settingsFile();
            const bool confined = confineLocations(fs::temp_directory_path() / "nuvro-too-late");
            std::exit(!confined && settingsFile() == before ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nuvro::support
