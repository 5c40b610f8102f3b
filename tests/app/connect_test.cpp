/*
 * Exercises the connect flows for Claude and OpenAI, first as state and timing, then as real bash
 * runs of the sign-in scripts. In the flow tests, hooks record what was asked for, a fake xterm
 * writes down its arguments, and time moves only when the test advances the clock and drains the
 * queue. A flow marks its provider as connecting in the model, then either finds a sign-in or
 * opens a script, an app or a web page, and leaves a repeating check on the queue. Tests that
 * change a hook or path do so before the first call of connector(), which builds the object from
 * them. The script tests replace the home folder and search path, so that bash finds fake tools.
 */
#include "app/connect/connect.h"

#include "platform/script_runner.h"
#include "sources/claude/claude_signin.h"
#include "sources/openai/openai_live.h"
#include "support/tool_runner.h"
#include "testing/fake_clock.h"
#include "testing/manual_queue.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nuvro::app {
namespace {

namespace fs = std::filesystem;
using model::Provider;
using testing::FakeClock;
using testing::ManualQueue;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using testing::writeScript;

#if defined(__APPLE__)
// The scripts as the user's terminal must receive them, spelled out in full.
const std::string kExpectedClaudeScript = R"SCRIPT(#!/bin/bash
# NUVRO - connect your Claude usage (Anthropic's official Claude Code sign-in)
clear
printf '\n  \033[38;5;173mNUVRO\033[0m  connect Claude\n  ======================\n\n'

CLAUDE=""
for candidate in "$HOME/.local/bin/claude" /opt/homebrew/bin/claude /usr/local/bin/claude; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then
        CLAUDE="$candidate"
        break
    fi
done

if [ -z "$CLAUDE" ]; then
    echo "  Step 1 of 2 - installing Claude Code with Anthropic's official installer (about a minute)."
    # Downloaded whole into a private file over verified HTTPS and run only when complete:
    # a dropped connection never runs half an installer.
    installed=0
    installer="$(mktemp)"
    if [ -n "$installer" ] &&
        curl --fail --silent --show-error --location --proto '=https' --proto-redir '=https' \
            --tlsv1.2 --output "$installer" 'https://claude.ai/install.sh' &&
        bash "$installer"; then
        installed=1
    fi
    rm -f "$installer"
    if [ "$installed" != 1 ]; then
        echo "  The installer did not finish. Check the internet connection and try again."
        read -r -s -n 1
        exit 1
    fi
    CLAUDE="$HOME/.local/bin/claude"
else
    echo "  Step 1 of 2 - Claude Code is already installed."
fi

echo ""
echo "  Step 2 of 2 - a browser window opens. Sign in with the SAME Claude account you use every day."
echo ""
if ! "$CLAUDE" auth login; then
    echo "  Sign-in did not finish. Click Connect in NUVRO Link to try again."
    read -r -s -n 1
    exit 1
fi

echo ""
echo "  Done. Go back to NUVRO Link: it connects by itself."
echo "  If macOS asks whether 'security' may use 'Claude Code-credentials', type your Mac password and click Always Allow."
echo ""
echo "  You can close this window."
)SCRIPT";

// There is no install step here: an empty CODEX makes the first half of the `||` true, so a
// missing tool ends in the same message and exit status 1 as a failed login. `read -s -n 1` then
// waits for one key without showing it.
const std::string kExpectedOpenAIScript = R"SCRIPT(#!/bin/bash
# NUVRO - connect your OpenAI usage (the official Codex sign-in with your ChatGPT account)
clear
printf '\n  \033[38;5;173mNUVRO\033[0m  connect OpenAI\n  ======================\n\n'

CODEX=""
for candidate in /opt/homebrew/bin/codex /usr/local/bin/codex "$HOME/.local/bin/codex"; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then
        CODEX="$candidate"
        break
    fi
done

echo "  A browser window opens. Sign in with your ChatGPT account."
if [ -z "$CODEX" ] || ! "$CODEX" login; then
    echo "  Sign-in did not finish. Click Connect in NUVRO Link to try again."
    read -r -s -n 1
    exit 1
fi

echo ""
echo "  Done. Go back to NUVRO Link: it connects by itself. You can close this window."
)SCRIPT";

#else
// The scripts as the user's terminal must receive them, spelled out in full. On Linux the
// terminal window closes with the script, so every way out waits for Return.
const std::string kExpectedClaudeScript = R"SCRIPT(#!/bin/bash
# NUVRO - connect your Claude usage (Anthropic's official Claude Code sign-in)
clear
printf '\n  \033[38;5;173mNUVRO\033[0m  connect Claude\n  ======================\n\n'

# The window closes with the script: leave time to read what it said.
wait_to_close() {
    echo ""
    read -r -t 30 -p "  Press Return to close this window." _ || true
}

CLAUDE=""
for candidate in "$HOME/.local/bin/claude" /opt/homebrew/bin/claude /usr/local/bin/claude; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then
        CLAUDE="$candidate"
        break
    fi
done

if [ -z "$CLAUDE" ]; then
    echo "  Step 1 of 2 - installing Claude Code with Anthropic's official installer (about a minute)."
    # Downloaded whole into a private file over verified HTTPS and run only when complete:
    # a dropped connection never runs half an installer.
    installed=0
    installer="$(mktemp)"
    if [ -n "$installer" ] &&
        curl --fail --silent --show-error --location --proto '=https' --proto-redir '=https' \
            --tlsv1.2 --output "$installer" 'https://claude.ai/install.sh' &&
        bash "$installer"; then
        installed=1
    fi
    rm -f "$installer"
    if [ "$installed" != 1 ]; then
        echo "  The installer did not finish. Check the internet connection and try again."
        wait_to_close
        exit 1
    fi
    CLAUDE="$HOME/.local/bin/claude"
else
    echo "  Step 1 of 2 - Claude Code is already installed."
fi

echo ""
echo "  Step 2 of 2 - a browser window opens. Sign in with the SAME Claude account you use every day."
echo ""
if ! "$CLAUDE" auth login; then
    echo "  Sign-in did not finish. Click Connect in NUVRO Link to try again."
    wait_to_close
    exit 1
fi

echo ""
echo "  Done. Go back to NUVRO Link: it connects by itself."
echo ""
echo "  You can close this window."
wait_to_close
)SCRIPT";

// On success wait_to_close is the last command, so its status becomes the script's. Its `read`
// fails on a timeout or at the end of input, and `|| true` turns that into 0; without it a
// finished sign-in would end with an error status.
const std::string kExpectedOpenAIScript = R"SCRIPT(#!/bin/bash
# NUVRO - connect your OpenAI usage (the official Codex sign-in with your ChatGPT account)
clear
printf '\n  \033[38;5;173mNUVRO\033[0m  connect OpenAI\n  ======================\n\n'

# The window closes with the script: leave time to read what it said.
wait_to_close() {
    echo ""
    read -r -t 30 -p "  Press Return to close this window." _ || true
}

CODEX=""
for candidate in /opt/homebrew/bin/codex /usr/local/bin/codex "$HOME/.local/bin/codex"; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then
        CODEX="$candidate"
        break
    fi
done

echo "  A browser window opens. Sign in with your ChatGPT account."
if [ -z "$CODEX" ] || ! "$CODEX" login; then
    echo "  Sign-in did not finish. Click Connect in NUVRO Link to try again."
    wait_to_close
    exit 1
fi

echo ""
echo "  Done. Go back to NUVRO Link: it connects by itself. You can close this window."
wait_to_close
)SCRIPT";

#endif

// Keeps the state in public members so that a test can play the part of a usage publication: it
// adds a provider to `done` or clears `current`, then looks at what the next check makes of it.
class FakeModel final : public ConnectModel {
public:
    std::optional<Provider> connecting() const override { return current; }
    void setConnecting(std::optional<Provider> provider) override { current = provider; }
    bool isConnectedOrPartial(Provider provider) const override { return done.count(provider); }

    // There is one slot for all providers, so a second flow replaces the first one's mark. Empty
    // means that no flow is waiting.
    std::optional<Provider> current;
    std::set<Provider> done;  // providers whose state is connected or partial
};

// The mask keeps the setuid, setgid and sticky bits too, so a comparison with 0755 also fails if
// one of those is set. A file that can't be examined gives 0, which matches no mode expected here.
unsigned modeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The terminal runs detached, so its record appears some time after it was started.
std::vector<std::string> waitForTerminalRuns(const fs::path& folder, std::size_t count) {
    std::vector<std::string> runs;
    testing::waitUntil([&] {
        // Each round reads the whole folder again. Without the clear, one record seen in two
        // rounds would count as two, and a wait for two terminals would end after one.
        runs.clear();
        // With an error code, a folder that can't be opened gives an empty loop instead of an
        // exception, and the next round tries again.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            // The fake terminal writes to a dot file and then renames it, so a name with this
            // prefix belongs to a complete record. The folder is listed in no set order: the
            // result doesn't tell which terminal started first.
            if (entry.path().filename().string().starts_with("run.")) {
                runs.push_back(readFile(entry.path()));
            }
        }
        return runs.size() >= count;
    });
    // If the wait runs out, the caller still gets the records found so far, and its comparison
    // shows them.
    return runs;
}

// Gives each test its own folder, clock, queue and model. A test calls a connect method, uses
// settle() to let the first step finish, then advance() to play the checks that follow.
class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fake terminal: records its arguments, one file per start, complete when it appears.
        writeScript(dir / "bin/xterm", "r='" + records.string() +
                                           "'\nprintf '%s\\n' \"$@\" > \"$r/.$$\"\n"
                                           "mv \"$r/.$$\" \"$r/run.$$\"\n");
        // The fake terminal redirects into this folder and doesn't create it, so it must exist
        // before a script starts.
        fs::create_directories(records);
        hooks.refresh = [this] { ++refreshes; };
        // By default nobody is signed in, which sends the flows on to the script, app or web page.
        // Tests of an existing sign-in replace these two.
        hooks.claudeSignedIn = [] { return false; };
        hooks.codexSignedIn = [] { return false; };
        // Reads the flag at the time of the call, so a test may set it after SetUp. The counter
        // shows that the app was asked for even when the answer is no.
        hooks.openCodexApp = [this] {
            ++codexAppAsked;
            return codexAppInstalled;
        };
        hooks.openURL = [this](const std::string& url) { urls.push_back(url); };
        // Counts before it runs the real runner, so zero means that no start was tried, not that
        // one failed.
        hooks.openScript = [this](const fs::path& script) {
            ++scriptStarts;
            return runner.run(script);
        };
        hooks.log = [this](std::string line) { logLines.push_back(std::move(line)); };
        hooks.chatGPTHost = [] { return std::string("https://chat.example"); };
    }

    // Built on first use, so that a test body can still change hooks, linkDir and codexPlaces.
    // Tests with several cases reset connector_ to have it built again with new values.
    Connector& connector() {
        if (!connector_) {
            connector_ = std::make_unique<Connector>(model, main, hooks, linkDir, codexPlaces);
        }
        return *connector_;
    }

    // Lets the background sign-in lookup answer, then runs everything the main queue has due.
    void settle() {
        // The lookup has to finish first: drained any earlier, the queue might not hold its answer
        // yet, and the test would depend on thread timing.
        connector().waitForLookups();
        main.drain();
    }

    // Moving the clock runs nothing by itself; the drain then runs what has become due, on the
    // test's own thread.
    void advance(double seconds) {
        clock.advance(seconds);
        main.drain();
    }

    // Declared first because the paths below are made from it, and members are initialized in this
    // order and destroyed in reverse.
    TempDir dir;
    fs::path records = dir / "records";
    fs::path linkDir = dir / "home/.nuvro-link";
    // Nothing exists at this path, so the command line tool counts as not installed unless a test
    // says otherwise.
    std::vector<fs::path> codexPlaces{dir / "none/codex"};
    // Looks for a terminal only in the test's folder, so the fake xterm is found and no real
    // window opens on the machine.
    platform::TerminalScriptRunner runner{(dir / "bin").string()};
    FakeClock clock;
    ManualQueue main{clock};
    FakeModel model;
    ConnectHooks hooks;
    int refreshes = 0;
    int codexAppAsked = 0;
    bool codexAppInstalled = false;
    int scriptStarts = 0;
    std::vector<std::string> urls;
    std::vector<std::string> logLines;
    // Declared last so that it is destroyed first, while the model, queue and hooks it was built
    // with still exist.
    std::unique_ptr<Connector> connector_;
};

TEST_F(ConnectTest, claudeWithoutSignInWritesTheScriptAtomicallyAndRunsItInATerminal) {
    connector().connectClaude();
    // Checked before settle(): the mark and the first poll must come from the click itself,
    // without waiting for the sign-in lookup.
    EXPECT_EQ(model.current, Provider::claude);
    EXPECT_EQ(refreshes, 1);
    settle();

    const fs::path script = linkDir / "connect-claude.command";
    EXPECT_EQ(readFile(script), kExpectedClaudeScript);
    EXPECT_EQ(modeOf(script), 0755u);
    // Counts the entries of the folder: a temporary file left over from the write would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(linkDir), fs::directory_iterator()), 1)
        << "no temporary file is left beside the script";
    // The fake prints one argument per line, so this text means exactly two arguments, `-e` and
    // the script's path in one piece.
    EXPECT_EQ(waitForTerminalRuns(records, 1),
              std::vector<std::string>{"-e\n" + script.string() + "\n"});
    EXPECT_TRUE(logLines.empty());
    EXPECT_EQ(main.waiting(), 1u) << "the watch is scheduled";
}

// Checks come every 3 s. Numbers 1 to 100 fall at 3 to 300 s and each polls once; number 101, at
// 303 s, clears the mark and polls no more. For Claude that makes 1 + 100 polls, for the OpenAI
// web page 0 + 100.
TEST_F(ConnectTest, watchPollsAHundredTimesAndGivesUpOnTheHundredAndFirstCheck) {
    struct Case {
        const char* name;
        Provider provider;
        int refreshesAtStart;  // the Claude flow polls at once; the web-page path does not
    };
    for (const Case& c :
         {Case{"claude", Provider::claude, 1}, Case{"openai", Provider::openai, 0}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one connector and queue, so only the counter starts over. The second
        // case relies on the first having left no check behind, which the last expectation of the
        // loop makes sure of.
        refreshes = 0;
        const double start = clock.now();
        c.provider == Provider::claude ? connector().connectClaude() : connector().connectOpenAI();
        settle();
        ASSERT_EQ(refreshes, c.refreshesAtStart);
        for (int check = 1; check <= 100; ++check) {
            advance(3);
            ASSERT_EQ(refreshes, c.refreshesAtStart + check);
            ASSERT_EQ(model.current, c.provider);
        }
        advance(2.9);
        EXPECT_EQ(model.current, c.provider) << "still waiting just before 303 s";
        advance(0.1);
        EXPECT_EQ(clock.now() - start, 303);
        EXPECT_EQ(model.current, std::nullopt);
        // The total hasn't moved since check 100: the check that gives up doesn't poll as well.
        EXPECT_EQ(refreshes, c.refreshesAtStart + 100);
        EXPECT_EQ(main.waiting(), 0u);
    }
}

TEST_F(ConnectTest, watchStopsOnceTheProviderIsConnectedOrAnotherFlowTookOver) {
    struct Case {
        const char* name;
        bool publicationClearedMark;  // applyUsage clears `connecting` itself
        bool otherFlowStarted;
    };
    for (const Case& c : {Case{"publication cleared the mark", true, false},
                          Case{"watch sees the provider connected", false, false},
                          Case{"the OpenAI flow started meanwhile", false, true}}) {
        SCOPED_TRACE(c.name);
        connector_.reset();
        model = FakeModel();
        // With a sign-in present, the OpenAI flow of the third case only polls and watches, so no
        // app or page gets in the way.
        hooks.codexSignedIn = [] { return true; };
        connector().connectClaude();
        settle();
        advance(3);
        advance(3);
        if (c.otherFlowStarted) {
            connector().connectOpenAI();
        } else {
            // In both cases the provider is now connected. They differ in who clears the mark: the
            // test does it below, or the watch has to do it at its next check.
            model.done.insert(Provider::claude);
            if (c.publicationClearedMark) {
                model.current.reset();
            }
        }
        // Taken after the event, so that a poll made by connectOpenAI() itself isn't counted and
        // only the last 3 s are measured.
        const int before = refreshes;
        advance(3);
        if (c.otherFlowStarted) {
            EXPECT_EQ(model.current, Provider::openai) << "the Claude watch leaves it alone";
            // Two checks were waiting. The Claude one ended without a successor, while the OpenAI
            // one scheduled its next, so one is left. This case comes last because it alone leaves
            // a check on the shared queue.
            EXPECT_EQ(main.waiting(), 1u) << "only the OpenAI watch goes on";
        } else {
            EXPECT_EQ(model.current, std::nullopt);
            EXPECT_EQ(refreshes, before);
            EXPECT_EQ(main.waiting(), 0u);
        }
    }
}

TEST_F(ConnectTest, secondClickRewritesTheScriptAndOpensItAgain) {
    connector().connectClaude();
    settle();
    const fs::path script = linkDir / "connect-claude.command";
    writeFile(script, "stale");
    // Takes the execute bits away, so that the mode below proves the second click sets 0755 again
    // and doesn't just keep what the old file had.
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);

    connector().connectClaude();
    settle();
    EXPECT_EQ(readFile(script), kExpectedClaudeScript);
    EXPECT_EQ(modeOf(script), 0755u);
    EXPECT_EQ(waitForTerminalRuns(records, 2).size(), 2u);
    // A second click doesn't cancel the first watch; each goes on with its own checks.
    EXPECT_EQ(main.waiting(), 2u) << "two watches run side by side";
}

TEST_F(ConnectTest, unwritableFolderLogsAndOpensNothing) {
    writeFile(dir / "blocker", "a file where a folder should be");
    // A path below a regular file can't be created, whatever the user's rights, so this fails for
    // root too, where a read-only folder would not.
    linkDir = dir / "blocker/.nuvro-link";
    connector().connectClaude();
    settle();

    EXPECT_EQ(logLines,
              std::vector<std::string>{"could not start connect-claude: Not a directory"});
    EXPECT_EQ(scriptStarts, 0);
    EXPECT_EQ(model.current, Provider::claude);
    EXPECT_EQ(main.waiting(), 1u) << "the watch still runs and gives up later";
}

TEST_F(ConnectTest, missingTerminalLogsTheReason) {
    fs::remove(dir / "bin/xterm");
    // The folder can be written here, so the script itself is no problem and the false result
    // comes from the search for a terminal.
    EXPECT_FALSE(connector().runCommandScript("connect-claude", "#!/bin/bash\n"));
    EXPECT_EQ(logLines, std::vector<std::string>{
                            "could not start connect-claude: no terminal emulator found"});
}

TEST_F(ConnectTest, claudeAlreadySignedInWritesNoScriptAndLogsOnce) {
    const fs::path configDir = dir / "claude-config";
    writeFile(configDir / ".credentials.json", R"({"claudeAiOauth":{"accessToken":"tok"}})");
    // Uses the real reader on the file above. The empty secret store keeps a sign-in stored on the
    // developer's machine from deciding the result.
    hooks.claudeSignedIn = [configDir] {
        sources::NoSecretStore noStore;
        return sources::readClaudeSignIn(noStore, configDir).document.has_value();
    };
    connector().connectClaude();
    settle();

    EXPECT_EQ(logLines, std::vector<std::string>{"Connect Claude: found a Claude Code sign-in"});
    EXPECT_FALSE(fs::exists(linkDir / "connect-claude.command"));
    EXPECT_EQ(scriptStarts, 0);

    model.done.insert(Provider::claude);  // the next publication shows Claude connected
    advance(3);
    EXPECT_EQ(model.current, std::nullopt);
}

TEST_F(ConnectTest, openAISignedInOnlyPollsAndWatches) {
    const fs::path codexHome = dir / "codex-home";
    writeFile(codexHome / "auth.json", R"({"tokens":{"access_token":"tok"}})");
    hooks.codexSignedIn = [codexHome] { return sources::hasCodexSignIn(codexHome); };
    // The app and the tool are both made available on purpose: the zero counts below then show
    // that an existing sign-in goes before them, not that they were missing.
    codexAppInstalled = true;
    writeScript(dir / "tools/codex", "exit 0\n");
    codexPlaces = {dir / "tools/codex"};

    connector().connectOpenAI();
    main.drain();
    EXPECT_EQ(model.current, Provider::openai);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(codexAppAsked, 0);
    EXPECT_EQ(scriptStarts, 0);
    EXPECT_TRUE(urls.empty());
    EXPECT_EQ(main.waiting(), 1u);
}

TEST_F(ConnectTest, openAIUsesTheFirstAvailableOfAppToolAndWebPage) {
    struct Case {
        const char* name;
        bool app;
        bool tool;
        bool expectScript;
        std::vector<std::string> expectUrls;
    };
    const Case cases[] = {
        {"desktop app wins", true, true, false, {}},
        {"tool without the app", false, true, true, {}},
        {"neither: the web page", false, false, false, {"https://chat.example/codex"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connector for each case, since app and paths change. The tools folder is removed
        // as well, or the tool of the first case would still be found in the last.
        connector_.reset();
        urls.clear();
        scriptStarts = 0;
        codexAppInstalled = c.app;
        fs::remove_all(dir / "tools");
        if (c.tool) {
            writeScript(dir / "tools/codex", "exit 0\n");
        }
        // The first place is missing in every case, so the tool case also shows that the search
        // goes on to the next one.
        codexPlaces = {dir / "tools/missing", dir / "tools/codex"};

        connector().connectOpenAI();
        // Checked straight after the call, without draining: the OpenAI flow picks its way on the
        // spot, while the Claude flow waits for a background lookup.
        EXPECT_EQ(scriptStarts, c.expectScript ? 1 : 0);
        EXPECT_EQ(urls, c.expectUrls);
        EXPECT_EQ(refreshes, 0);
        if (c.expectScript) {
            EXPECT_EQ(readFile(linkDir / "connect-openai.command"), kExpectedOpenAIScript);
            EXPECT_EQ(modeOf(linkDir / "connect-openai.command"), 0755u);
        }
    }
}

TEST(FindCodex, takesTheFirstExecutableRegularFile) {
    TempDir dir;
    writeFile(dir / "plain/codex", "not executable");
    fs::create_directories(dir / "folder/codex");  // a folder has execute bits too
    writeScript(dir / "second/codex", "exit 0\n");
    writeScript(dir / "third/codex", "exit 0\n");

    // The first three are passed over for different reasons: missing, not executable, not a
    // regular file. Of the two that fit, the earlier wins.
    EXPECT_EQ(findCodex({dir / "missing/codex", dir / "plain/codex", dir / "folder/codex",
                         dir / "second/codex", dir / "third/codex"}),
              dir / "second/codex");
    EXPECT_EQ(findCodex({dir / "missing/codex", dir / "plain/codex"}), std::nullopt);
    // The order is part of the contract, because findCodex() takes the first match: the shared
    // folders come before the one in the user's home.
    EXPECT_EQ(codexCandidates("/home/u"),
              (std::vector<fs::path>{"/opt/homebrew/bin/codex", "/usr/local/bin/codex",
                                     "/home/u/.local/bin/codex"}));
}

TEST(ConnectScripts, textsAreExactAndParseAsBash) {
    EXPECT_EQ(claudeConnectScript(), kExpectedClaudeScript);
    EXPECT_EQ(openAIConnectScript(), kExpectedOpenAIScript);
    TempDir dir;
    for (const auto& text : {claudeConnectScript(), openAIConnectScript()}) {
        writeFile(dir / "script", text);
        // `bash -n` parses without running anything, so no installer starts here. It finds a
        // syntax error that the comparison above would miss if the expected text had it too.
        EXPECT_EQ(support::runTool("/bin/bash", {"-n", (dir / "script").string()}).status, 0)
            << text;
    }
}

// The scripts themselves, run by bash with fake tools: the home folder and the search path point
// into the test's folder.
class ConnectScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripts try these fixed paths, which a changed HOME or PATH can't hide. A real tool
        // there could be run in place of the fake, so the test is skipped.
        for (const char* installed : {"/opt/homebrew/bin/claude", "/usr/local/bin/claude",
                                      "/opt/homebrew/bin/codex", "/usr/local/bin/codex"}) {
            if (fs::exists(installed)) {
                GTEST_SKIP() << installed << " exists on this machine";
            }
        }
        // Records its arguments; `out` is the record file.
        recorder = [this](const std::string& out) {
            return "printf '%s\\n' \"$@\" > '" + (dir / out).string() + "'\n";
        };
    }

    // Both settings must last until bash has ended, so they are held in this scope. The fake
    // folder comes first in PATH, which makes `curl` the fake one, while the system folders still
    // supply tools such as mktemp and rm.
    support::ToolResult run(const std::string& text) {
        writeFile(dir / "script", text);
        testing::ScopedEnv home("HOME", (dir / "home").string());
        testing::ScopedEnv path("PATH", (dir / "fakebin").string() + ":/usr/bin:/bin");
        return support::runTool("/bin/bash", {(dir / "script").string()});
    }

    // A curl that writes `payload` to its --output file and ends with `status`.
    void fakeCurl(const std::string& payload, int status) {
        // Kept in a file and copied, so that quotes in the payload need no escaping inside the
        // fake curl.
        writeFile(dir / "payload", payload);
        // The arguments are recorded first because the loop shifts them away. The payload is
        // copied whatever the status, so a non-zero status leaves a file behind just as a failed
        // download can.
        writeScript(dir / "fakebin/curl", recorder("curl-args") +
                                              "while [ $# -gt 1 ]; do\n"
                                              "    [ \"$1\" = --output ] && out=\"$2\"\n"
                                              "    shift\n"
                                              "done\n"
                                              "cp '" +
                                              (dir / "payload").string() +
                                              "' \"$out\"\n"
                                              "exit " +
                                              std::to_string(status) + "\n");
    }

    TempDir dir;
    std::function<std::string(const std::string&)> recorder;
};

#if defined(__APPLE__)
const std::string kLastWords;  // Terminal keeps the window; nothing follows the last line
#else
// Bash shows the prompt of `read -p` only when its input is a terminal, so the captured output
// ends with this empty line and not with the prompt.
const std::string kLastWords = "\n";  // the empty line before "Press Return"
#endif

TEST_F(ConnectScriptRun, openAIScriptRunsCodexLogin) {
    writeScript(dir / "home/.local/bin/codex", recorder("codex-args"));
    const auto result = run(openAIConnectScript());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(dir / "codex-args"), "login\n");
    EXPECT_TRUE(result.output.ends_with(
        "  Done. Go back to NUVRO Link: it connects by itself. You can close this window.\n" +
        kLastWords));

    // The tool's status 3 must come out as the script's own 1, along with its message.
    writeScript(dir / "home/.local/bin/codex", "exit 3\n");
    const auto failed = run(openAIConnectScript());
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.output.find("  Sign-in did not finish. Click Connect in NUVRO Link to try "
                                 "again.\n"),
              std::string::npos);
}

TEST_F(ConnectScriptRun, installedClaudeCodeSignsInWithoutDownloading) {
    writeScript(dir / "home/.local/bin/claude", recorder("claude-args"));
    // Acts as a tripwire: curl would work if it were called, so the missing curl-args file below
    // proves that the script never tried to download.
    fakeCurl("touch '" + (dir / "installer-ran").string() + "'\n", 0);
    const auto result = run(claudeConnectScript());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(dir / "claude-args"), "auth\nlogin\n");
    EXPECT_FALSE(fs::exists(dir / "curl-args"));
    EXPECT_NE(result.output.find("  Step 1 of 2 - Claude Code is already installed.\n"),
              std::string::npos);
    EXPECT_TRUE(result.output.ends_with("  You can close this window.\n" + kLastWords));
}

TEST_F(ConnectScriptRun, installerRunsOnlyAfterACompleteVerifiedDownload) {
    // A download that breaks off: the part that arrived must never run.
    fakeCurl("touch '" + (dir / "installer-ran").string() + "'\n", 18);
    // The fake has put a complete, runnable installer in place, so only the `&&` after curl's
    // failure keeps bash from running it.
    const auto broken = run(claudeConnectScript());
    EXPECT_EQ(broken.status, 1);
    EXPECT_FALSE(fs::exists(dir / "installer-ran"));
    EXPECT_NE(broken.output.find("  The installer did not finish. Check the internet connection "
                                 "and try again.\n"),
              std::string::npos);

    // Kept outside the home folder, so the script finds no Claude at first and must install. The
    // payload then does the installer's work by copying this fake to where the script looks
    // afterwards.
    writeScript(dir / "claude-fake", recorder("claude-args"));
    fakeCurl("mkdir -p \"$HOME/.local/bin\"\ncp '" + (dir / "claude-fake").string() +
                 "' \"$HOME/.local/bin/claude\"\n",
             0);
    const auto installed = run(claudeConnectScript());
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(readFile(dir / "claude-args"), "auth\nlogin\n");
    const std::string curlArgs = readFile(dir / "curl-args");
    // Each argument ends with a line break, so `--proto\n=https\n` shows that the value directly
    // follows its option, and the URL is matched as a whole argument.
    for (const char* expected : {"--fail\n", "--proto\n=https\n", "--proto-redir\n=https\n",
                                 "\nhttps://claude.ai/install.sh\n"}) {
        EXPECT_NE(curlArgs.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(curlArgs.find("--insecure"), std::string::npos);
    // `--output` and its line break are 9 characters, so this is where the next argument starts:
    // the temporary file's path, which runs to the next line break.
    const auto outputAt = curlArgs.find("--output\n") + 9;
    const fs::path downloaded = curlArgs.substr(outputAt, curlArgs.find('\n', outputAt) - outputAt);
    EXPECT_FALSE(fs::exists(downloaded)) << "the downloaded installer is removed";
}

// The installer's host is a setting: whatever it holds only ever names the URL curl fetches.
TEST_F(ConnectScriptRun, theInstallerHostSettingOnlyNamesTheURL) {
    struct Case {
        std::string host;
        std::string url;
    };
    // In the second case the quote would end a quoted string in the script and let the shell run
    // `touch`; instead the whole text must reach curl as one argument. The last two, plain HTTP
    // and a line break, fall back to the default host.
    const Case cases[] = {
        {"https://staging.claude.example", "https://staging.claude.example/install.sh"},
        {"https://x.example/'$(touch " + (dir / "pwned").string() + ")'",
         "https://x.example/'$(touch " + (dir / "pwned").string() + ")'/install.sh"},
        {"http://plain.example", "https://claude.ai/install.sh"},  // never without TLS
        {"https://x.example\nrm -rf ~", "https://claude.ai/install.sh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // A failing curl is enough, since it records its arguments first and the script then stops
        // before any sign-in.
        fakeCurl("exit 1\n", 22);
        const auto result = run(claudeConnectScript(c.host));
        EXPECT_EQ(result.status, 1);
        const std::string args = readFile(dir / "curl-args");
        EXPECT_NE(args.find("\n" + c.url + "\n"), std::string::npos) << args;
        EXPECT_FALSE(fs::exists(dir / "pwned"));
    }
}

#if !defined(__APPLE__)
// A Linux terminal closes its window when the script ends: the script's last words stay until
// the user presses Return.
TEST(ConnectScriptsOnLinux, theWindowStaysUntilReturnOnSuccessToo) {
    TempDir dir;
    writeScript(dir / "home/.local/bin/codex", "exit 0\n");
    const fs::path script = dir / "connect-openai.command";
    writeFile(script, openAIConnectScript());
    int input[2];
    // Close-on-exec keeps bash from holding the pipe's own descriptors; the copy made by dup2 as
    // its standard input doesn't carry the flag and stays open.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    // Built before the fork, so that the child only needs to point at it: allocating memory in the
    // copy of a threaded process could block.
    const std::string home = "HOME=" + (dir / "home").string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(input[0], 0);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        char* const env[] = {const_cast<char*>(home.c_str()), const_cast<char*>("TERM=dumb"),
                             const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        ::execle("/bin/bash", "bash", script.c_str(), static_cast<char*>(nullptr), env);
        ::_exit(127);
    }
    ::close(input[0]);
    // waitpid gives 0 while the child runs and its pid once it has ended, which also reaps it.
    // After a true result it must not be waited for again, so the clean-up below runs only if it
    // never exited.
    auto exitedWithin = [pid](double seconds, int& status) {
        return testing::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    };
    int status = 0;
    EXPECT_FALSE(exitedWithin(1.0, status)) << "the window would close at once";
    ASSERT_EQ(::write(input[1], "\n", 1), 1);
    // The script's own wait lasts 30 s. At most about 1 + 20 s pass here, so an exit in that time
    // comes from Return and not from the timeout. The pipe stays open until then, because its end
    // would also stop the `read`.
    const bool exited = exitedWithin(20.0, status);
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(input[1]);
    // Comes after the clean-up because a failed ASSERT leaves the test at once, and the child and
    // the pipe would stay behind.
    ASSERT_TRUE(exited) << "Return did not close it";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

}  // namespace
}  // namespace nuvro::app
