// The app and `nuvro-link status --json --watch` started at the same moment over an expired
// Claude sign-in whose refresh token is single-use: the app renews it once, the command line
// never presents it, so the server never sees it twice and revokes nothing; and the command line
// writes no file.
#include "integration/headless_program.h"
#include "sources/claude/rotating_token_server.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace nuvro {
namespace {

using nlohmann::json;

constexpr int kRounds = 20;
constexpr double kLifetime = 8 * 3600;  // of a renewed access token
constexpr double kPatience = 90;  // seconds any one step may take (a loaded machine, sanitisers)

double wallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

using Files = std::map<std::string, std::pair<std::int64_t, std::string>>;

// Every regular file under `folder` with its modification time (ns) and content.
Files filesUnder(const std::filesystem::path& folder) {
    Files out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (entry.is_regular_file() && ::stat(entry.path().c_str(), &info) == 0) {
            out[std::filesystem::relative(entry.path(), folder).string()] = {
                std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
                testing::readFile(entry.path())};
        }
    }
    return out;
}

// The names of the files that were added, changed or removed between two snapshots.
std::vector<std::string> changed(const Files& before, const Files& after) {
    std::vector<std::string> out;
    for (const auto& [name, file] : after) {
        const auto old = before.find(name);
        if (old == before.end() || old->second != file) {
            out.push_back(name);
        }
    }
    for (const auto& [name, file] : before) {
        if (!after.contains(name)) {
            out.push_back(name + " (removed)");
        }
    }
    return out;
}

std::vector<json> linesOf(const std::filesystem::path& file) {
    std::vector<json> lines;
    std::istringstream text(testing::readFile(file));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(json::parse(line, nullptr, false));
    }
    return lines;
}

json signInFile(const testing::TokenPair& pair, double expiresAt) {
    return {{"claudeAiOauth",
             {{"accessToken", pair.accessToken},
              {"refreshToken", pair.refreshToken},
              {"expiresAt", static_cast<std::int64_t>(expiresAt * 1000)},
              {"rateLimitTier", "default_claude_max_20x"}}}};
}

// One user's private home: settings pointing every host at a loopback server that issues
// single-use refresh tokens, and a Claude sign-in that expired ten minutes ago.
class Home {
public:
    Home() {
        std::filesystem::create_directories(run_);
        ::chmod(run_.c_str(), 0700);
        http_.route("GET", "/link/mac.json", testing::Reply{404, "{}"});
        pointSettingsAt(home_ / ".config", http_);
        first_ = tokens_.signIn(wallNow() - 600);
        writeSignIn(first_, first_.expiresAt);
    }

    std::vector<std::string> env() const {
        return {"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                "XDG_STATE_HOME=" + (home_ / ".local/state").string(),
                "XDG_RUNTIME_DIR=" + run_.string(),
                // No device: the app polls the sources all the same.
                "NUVRO_PORT=" + (root_ / "no-device").string(), "PATH=/usr/bin:/bin", "TZ=UTC"};
    }

    void writeSignIn(const testing::TokenPair& pair, double expiresAt) const {
        testing::writeFile(credentials(), signInFile(pair, expiresAt).dump());
    }

    std::filesystem::path credentials() const { return home_ / ".claude/.credentials.json"; }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path out(const std::string& name) const { return root_ / name; }
    testing::RotatingTokenServer& tokens() { return tokens_; }
    const testing::TokenPair& first() const { return first_; }

private:
    testing::TempDir root_;
    std::filesystem::path home_ = root_ / "home";
    std::filesystem::path run_ = root_ / "run";
    testing::LoopbackServer http_;
    testing::RotatingTokenServer tokens_{http_, wallNow, kLifetime};
    testing::TokenPair first_;
};

// What the app alone may write in a round: Claude Code's sign-in (renewed), the renewal lock,
// its settings, its own state and (on a first start) its autostart entry. The credentials must hold
// the pair the server issued.
void expectOnlyTheAppsFiles(const Home& home, const std::vector<std::string>& names) {
    const auto credentials = std::filesystem::relative(home.credentials(), home.home()).string();
    for (const auto& name : names) {
        const bool allowed = name == credentials || name == ".config/nuvro-link/settings.json" ||
                             name == ".config/autostart/nuvro-link.desktop" ||
                             name == ".config/nuvro-link/claude-renewal.lock" ||
                             name.starts_with(".local/state/nuvro-link/");
        EXPECT_TRUE(allowed) << name;
    }
}

TEST(DoubleSpend, TheAppAndAWatchingCommandLineStartedTogetherSpendTheRefreshTokenOnce) {
    int directFirst = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Home home;
        const Files before = filesUnder(home.home());

        // Started back to back, in turns one or the other first.
        std::optional<Program> app;
        std::optional<Program> watcher;
        const auto startApp = [&] {
            app.emplace(std::vector<std::string>{"--headless"}, home.env(), home.out("app.txt"));
        };
        const auto startWatcher = [&] {
            watcher.emplace(std::vector<std::string>{"status", "--json", "--watch"}, home.env(),
                            home.out("watch.txt"), home.out("watch-errors.txt"));
        };
        if (round % 2 == 0) {
            startApp();
            startWatcher();
        } else {
            startWatcher();
            startApp();
        }

        // The app has renewed and asked with the new token; the watcher has printed.
        auto& tokens = home.tokens();
        const bool settled = waitUntil(
            [&] { return tokens.usageGranted() > 0 && !linesOf(home.out("watch.txt")).empty(); },
            kPatience);
        const auto lines = linesOf(home.out("watch.txt"));
        watcher.reset();
        EXPECT_EQ(app->terminate(), 0);
        ASSERT_TRUE(settled) << testing::readFile(home.out("app.txt"))
                             << testing::readFile(home.out("watch-errors.txt"));
        ASSERT_FALSE(lines.empty());
        directFirst += lines.front().value("source", "") == "direct" ? 1 : 0;

        // One renewal, by the app, and nothing presented twice or revoked.
        EXPECT_TRUE(tokens.presentedTwice().empty());
        EXPECT_EQ(tokens.revokedFamilies(), 0u);
        const auto presentations = tokens.presentations();
        ASSERT_EQ(presentations.size(), 1u);
        EXPECT_EQ(presentations.front().refreshToken, home.first().refreshToken);
        EXPECT_EQ(presentations.front().status, 200);
        EXPECT_EQ(tokens.usageRefused(), 0u);

        const Files afterRace = filesUnder(home.home());
        expectOnlyTheAppsFiles(home, changed(before, afterRace));
        const auto stored = json::parse(testing::readFile(home.credentials()), nullptr, false);
        ASSERT_TRUE(stored.is_object());
        EXPECT_EQ(stored["claudeAiOauth"]["refreshToken"], tokens.newest().refreshToken);
        EXPECT_EQ(stored["claudeAiOauth"]["accessToken"], tokens.newest().accessToken);

        // The command line alone, as it reads in the race before the app answers: with the
        // sign-in expired (a renewal would be tempting) or valid (the week's reset would be
        // worth remembering). It writes nothing at all.
        if (round % 2 == 0) {
            home.writeSignIn(tokens.newest(), wallNow() - 60);
        }
        // Gone, so that creating it would show (holding it changes nothing on disk).
        std::filesystem::remove(home.home() / ".config/nuvro-link/claude-renewal.lock");
        const Files alone = filesUnder(home.home());
        startWatcher();
        ASSERT_TRUE(waitUntil([&] { return !linesOf(home.out("watch.txt")).empty(); }, kPatience))
            << testing::readFile(home.out("watch-errors.txt"));
        const json line = linesOf(home.out("watch.txt")).front();
        watcher.reset();
        EXPECT_EQ(line.value("source", ""), "direct");
        EXPECT_EQ(changed(alone, filesUnder(home.home())), std::vector<std::string>{});
        EXPECT_EQ(tokens.presentationCount(), 1u);
    }
    // For the record: how often the command line read the sources itself during the race. In
    // none would mean the rounds never raced at all (the watcher started first in half of them).
    std::printf("the watcher read directly before the app answered in %d of %d rounds\n",
                directFirst, kRounds);
    EXPECT_GT(directFirst, 0);
}

}  // namespace
}  // namespace nuvro
