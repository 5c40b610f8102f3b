/*
 * Checks how starting at login is switched on and off through XDG autostart entries, with the
 * folders placed in a temporary directory. A user entry takes precedence over the system entries,
 * so switching off means either removing the user's file or writing a hidden one that masks a
 * system entry. Other tests cover the quoting of the Exec line, including one run through GLib's
 * own reader, and how the environment decides the folders.
 */
#include "platform/login_item.h"

#include "platform/detached_process.h"
#include "platform/program_path.h"
#include "qt_test_support.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>

namespace nuvro::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

class XdgLoginItemTest : public ::testing::Test {
protected:
    // Each call builds a fresh value, so a test can alter its copy without touching the others.
    // None of these files exists until a test writes it, and the system entries are listed with
    // the most important first.
    XdgAutostartConfig config() const {
        XdgAutostartConfig c;
        c.userEntry = dir / "config" / "autostart" / "nuvro-link.desktop";
        c.systemEntries = {dir / "xdg1" / "autostart" / "nuvro-link.desktop",
                           dir / "xdg2" / "autostart" / "nuvro-link.desktop"};
        c.program = dir / "bin" / "nuvro-link";
        return c;
    }

    TempDir dir;
};

TEST_F(XdgLoginItemTest, registeringWritesAnEnabledEntryThatStartsTheProgram) {
    XdgAutostartLoginItem item(config());
    ASSERT_FALSE(item.enabled());

    ASSERT_TRUE(item.setEnabled(true).ok());

    EXPECT_TRUE(item.enabled());
    const std::string entry = readFile(config().userEntry);
    // A search from the end that may match only at position 0 is a test for how the text begins.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    // The line breaks on both sides make sure that Exec is a line of its own with nothing after
    // the closing quote.
    EXPECT_NE(entry.find("\nExec=\"" + config().program.string() + "\"\n"), std::string::npos)
        << entry;
    struct stat info {};
    ASSERT_EQ(::stat(config().userEntry.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The temporary file of the atomic write is gone.
    int files = 0;
    // Counting the files catches a leftover under any name.
    for ([[maybe_unused]] const auto& e :
         fs::directory_iterator(config().userEntry.parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(XdgLoginItemTest, registeringReplacesAnEntryTheUserSwitchedOff) {
    writeFile(config().userEntry, "[Desktop Entry]\nType=Application\nExec=old\nHidden=true\n");
    XdgAutostartLoginItem item(config());
    ASSERT_FALSE(item.enabled());

    ASSERT_TRUE(item.setEnabled(true).ok());

    EXPECT_TRUE(item.enabled());
    // The old Exec line must go as well as Hidden: the entry is written anew, not edited.
    EXPECT_EQ(readFile(config().userEntry).find("Exec=old"), std::string::npos);
}

TEST_F(XdgLoginItemTest, anEntryCountsAsEnabledUnlessItIsSwitchedOff) {
    struct Case {
        const char* content;
        bool enabled;
    };
    // Spaces around the equals sign are allowed, so "Hidden = true" switches off. A commented line
    // does not count, nor does a key in another group such as the quit action. An empty file has
    // nothing that switches it off and so counts as enabled.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\n", true},
        {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=x\nHidden = true\n", false},
        {"[Desktop Entry]\nExec=x\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\nExec=x\n# Hidden=true\n", true},
        {"[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", true},
        {"", true},
    };
    for (const auto& c : cases) {
        writeFile(config().userEntry, c.content);
        EXPECT_EQ(XdgAutostartLoginItem(config()).enabled(), c.enabled) << c.content;
    }
}

TEST_F(XdgLoginItemTest, unregisteringRemovesTheEntryAndIsDoneWhenThereIsNone) {
    XdgAutostartLoginItem item(config());
    ASSERT_TRUE(item.setEnabled(true).ok());

    ASSERT_TRUE(item.setEnabled(false).ok());
    EXPECT_FALSE(item.enabled());
    EXPECT_FALSE(fs::exists(config().userEntry));

    // Switching off what is already off succeeds, so callers need not ask first.
    EXPECT_TRUE(item.setEnabled(false).ok());
}

TEST_F(XdgLoginItemTest, aSystemEntryIsMaskedByAHiddenUserEntryWhenUnregistering) {
    writeFile(config().systemEntries[1], "[Desktop Entry]\nType=Application\nExec=/usr/bin/x\n");
    XdgAutostartLoginItem item(config());
    ASSERT_TRUE(item.enabled()) << "the system's entry starts the app";

    // Removing the user's file would not be enough here, as the system's entry would still start
    // the app. A user entry with Hidden=true is written in its place, and enabling later
    // overwrites it.
    ASSERT_TRUE(item.setEnabled(false).ok());

    EXPECT_FALSE(item.enabled());
    EXPECT_NE(readFile(config().userEntry).find("\nHidden=true\n"), std::string::npos);
    ASSERT_TRUE(item.setEnabled(true).ok());
    EXPECT_TRUE(item.enabled());
}

TEST_F(XdgLoginItemTest, theMostImportantSystemEntryDecides) {
    // Entry 0 is hidden and entry 1 is not, yet the result is off: the first one found decides and
    // the rest are not combined with it.
    writeFile(config().systemEntries[0], "[Desktop Entry]\nExec=x\nHidden=true\n");
    writeFile(config().systemEntries[1], "[Desktop Entry]\nExec=x\n");
    XdgAutostartLoginItem item(config());
    EXPECT_FALSE(item.enabled());

    ASSERT_TRUE(item.setEnabled(false).ok());
    EXPECT_FALSE(fs::exists(config().userEntry)) << "nothing to mask";
}

TEST_F(XdgLoginItemTest, failuresAreReportedAndChangeNothing) {
    auto blocked = config();
    // A plain file named config makes it impossible to create the autostart folder below it.
    writeFile(dir / "config", "a file where the folder should be");
    XdgAutostartLoginItem item(blocked);
    const Outcome registered = item.setEnabled(true);
    ASSERT_FALSE(registered.ok());
    EXPECT_NE(registered.error().find("autostart"), std::string::npos) << registered.error();
    EXPECT_FALSE(item.enabled());

    auto folderEntry = config();
    folderEntry.userEntry = dir / "odd" / "nuvro-link.desktop";
    // Writing a file below the entry's path turns the entry itself into a folder with something in
    // it, which cannot be removed as a file.
    writeFile(folderEntry.userEntry / "inside", "");
    const Outcome unregistered = XdgAutostartLoginItem(folderEntry).setEnabled(false);
    ASSERT_FALSE(unregistered.ok());
    EXPECT_NE(unregistered.error().find("cannot remove"), std::string::npos);

    auto unrepresentable = config();
    // Written as it is, the line break in this path would begin a second Exec line in the entry.
    // desktopExecValue has no value for such a path.
    unrepresentable.program = dir / "bin\nExec=/bin/evil";
    const Outcome refused = XdgAutostartLoginItem(unrepresentable).setEnabled(true);
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(fs::exists(unrepresentable.userEntry));
}

// The desktop program runs from a helpers' folder: the entry must start the user's program,
// which the build puts beside the tests.
TEST_F(XdgLoginItemTest, withoutAProgramTheEntryStartsTheUsersProgramBesideTheRunningOne) {
    auto running = config();
    // An empty program tells the item to find the user's program itself, beside the running one.
    running.program.clear();
    XdgAutostartLoginItem item(running);

    ASSERT_TRUE(item.setEnabled(true).ok());

    const auto self = runningProgramPath();
    ASSERT_TRUE(self);
    // The running program is the test binary, so renaming that target means changing this name
    // too.
    EXPECT_EQ(self->filename(), "nuvro_platform_tests");
    const auto user = programBeside(kUserProgram);
    ASSERT_TRUE(user);
    EXPECT_EQ(*user, std::filesystem::weakly_canonical(self->parent_path() / "nuvro-link"));
    EXPECT_NE(readFile(running.userEntry).find("\nExec=" + *desktopExecValue(*user) + "\n"),
              std::string::npos);
}

TEST(DesktopExecValue, quotesByTheDesktopEntryRules) {
    struct Case {
        std::string program;
        std::optional<std::string> exec;
    };
    // Two rules stack up. Inside the quotes a backslash goes before a quote, backtick, dollar sign
    // or backslash, and then each backslash is doubled because the value is a desktop-entry
    // string. So one backslash becomes two and then four, and a quote ends up with two in front. A
    // percent sign is doubled because a single one starts a field code. Relative paths, control
    // characters and invalid UTF-8 have no value.
    const Case cases[] = {
        {"/usr/bin/nuvro-link", R"("/usr/bin/nuvro-link")"},
        {"/opt/NUVRO Link/nuvro-link", R"("/opt/NUVRO Link/nuvro-link")"},
        {"/opt/a;b|c&d/x", R"("/opt/a;b|c&d/x")"},
        {"/opt/100%/x", R"("/opt/100%%/x")"},
        {R"(/opt/say "hi"/x)", R"("/opt/say \\"hi\\"/x")"},
        {"/opt/$HOME/`id`/x", R"("/opt/\\$HOME/\\`id\\`/x")"},
        {R"(/opt/back\slash/x)", R"("/opt/back\\\\slash/x")"},
        {"/opt/caf\xc3\xa9/x", "\"/opt/caf\xc3\xa9/x\""},
        {"relative/x", std::nullopt},
        {"/opt/line\nbreak", std::nullopt},
        {"/opt/tab\tx", std::nullopt},
        {"/opt/bad\xff/x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktopExecValue(c.program), c.exec) << c.program;
    }
}

// GLib's desktop-entry reader (what GNOME and many sessions use) must start the very program,
// whatever characters its folder holds.
TEST(DesktopExecValue, aDesktopEntryReaderStartsTheProgramAtAnAwkwardPath) {
    const auto gio = findInSearchPath("gio", "/usr/bin:/bin");
    if (!gio) {
        GTEST_SKIP() << "GLib's gio tool is not installed";
    }
    TempDir dir;
    // The folder's name combines a space, a semicolon, a variable, backticks, quotes and a
    // backslash, so a mistake in either layer of escaping leads to another path.
    const fs::path program = dir / R"(NUVRO Link; $HOME `id` "q" \x)" / "nuvro-link";
    testing::writeScript(program, "touch '" + (dir / "started").string() + "'\n");
    XdgAutostartConfig config;
    config.userEntry = dir / "autostart" / "nuvro-link.desktop";
    config.program = program;
    ASSERT_TRUE(XdgAutostartLoginItem(config).setEnabled(true).ok());

    // Success here means just that gio started. The file the script touches is what proves that
    // the entry led to the right program.
    ASSERT_TRUE(startDetached(*gio, {"launch", config.userEntry.string()}).ok());

    EXPECT_TRUE(testing::waitForFile(dir / "started"));
}

TEST(XdgAutostartConfig, followsTheXdgFolders) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string user;
        std::vector<std::string> system;
    };
    // In the second row the relative and the empty entry are dropped and the order of /a and /b is
    // kept. In the third, a relative XDG_CONFIG_HOME is treated as unset, and a list with no
    // absolute folder falls back to /etc/xdg.
    const Case cases[] = {
        {{},
         "/home/u/.config/autostart/nuvro-link.desktop",
         {"/etc/xdg/autostart/nuvro-link.desktop"}},
        {{{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CONFIG_DIRS", "/a:relative::/b"}},
         "/cfg/autostart/nuvro-link.desktop",
         {"/a/autostart/nuvro-link.desktop", "/b/autostart/nuvro-link.desktop"}},
        {{{"XDG_CONFIG_HOME", "cfg"}, {"XDG_CONFIG_DIRS", "relative"}},
         "/home/u/.config/autostart/nuvro-link.desktop",
         {"/etc/xdg/autostart/nuvro-link.desktop"}},
    };
    for (const auto& c : cases) {
        // The lookup answers from the row's map, so the real environment of whoever runs the tests
        // has no influence.
        const auto env = [&](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            return it != c.env.end() ? std::optional<std::string>(it->second) : std::nullopt;
        };
        const auto config = xdgAutostartConfig(env, "/home/u");
        EXPECT_EQ(config.userEntry, c.user);
        EXPECT_EQ(
            std::vector<std::string>(config.systemEntries.begin(), config.systemEntries.end()),
            c.system);
        // The program is left empty on purpose: the item then looks it up when it writes the
        // entry.
        EXPECT_TRUE(config.program.empty());
    }
}

}  // namespace
}  // namespace nuvro::platform
