// `nuvro-link status` and `nuvro-link refresh` as a user runs them: against a running
// `nuvro-link --headless` (with nuvro-sim as the device) and against none, with both providers
// served from a loopback server in a private home.
#include "integration/headless_program.h"
#include "integration/sim_process.h"
#include "testing/json_schema_check.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

namespace nuvro {
namespace {

using nlohmann::json;

constexpr const char* kSchema = NUVRO_STATUS_SCHEMA;
constexpr const char* kClaudeToken = "sk-ant-oat01-NEVER-PRINTED-claude";
constexpr const char* kCodexToken = "codex-NEVER-PRINTED-token";

double wallNow();

// A private home with both sign-ins and a loopback server whose Claude 5-hour figure can change.
class Home {
public:
    Home() {
        std::filesystem::create_directories(run_);
        ::chmod(run_.c_str(), 0700);
        const auto now = static_cast<long long>(std::time(nullptr));
        server_.route("GET", "/api/oauth/usage", [this, now](const testing::ReceivedRequest&) {
            lastClaudeReply = wallNow();
            return testing::Reply{
                200, json{{"limits",
                           {{{"kind", "session"},
                             {"percent", claudeFive.load()},
                             {"resets_at", now + 3600}},
                            {{"kind", "weekly_all"}, {"percent", 17}, {"resets_at", now + 86400}}}}}
                         .dump()};
        });
        server_.route("GET", "/backend-api/wham/usage",
                      testing::Reply{200, json{{"plan_type", "plus"},
                                               {"rate_limit",
                                                {{"primary_window",
                                                  {{"used_percent", 12},
                                                   {"limit_window_seconds", 18000},
                                                   {"reset_at", now + 3600}}}}}}
                                              .dump()});
        server_.route("GET", "/link/mac.json", testing::Reply{404, "{}"});
        pointSettingsAt(home_ / ".config", server_);
        testing::writeFile(home_ / ".claude/.credentials.json",
                           json{{"claudeAiOauth",
                                 {{"accessToken", kClaudeToken},
                                  {"refreshToken", "refresh-NEVER-PRINTED"},
                                  {"expiresAt", (now + 86400) * 1000.0}}}}
                               .dump());
        testing::writeFile(
            home_ / ".codex/auth.json",
            json{{"tokens", {{"access_token", kCodexToken}, {"account_id", "acct-1"}}}}.dump());
    }

    std::vector<std::string> env(const std::filesystem::path& port) const {
        return {"HOME=" + home_.string(),
                "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                "XDG_STATE_HOME=" + (home_ / ".local/state").string(),
                "XDG_RUNTIME_DIR=" + run_.string(),
                "NUVRO_PORT=" + port.string(),
                "PATH=/usr/bin:/bin",
                "TZ=UTC"};
    }

    // Runs `nuvro-link <args>` to its end; its exit status, standard output and error.
    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    Run command(const std::vector<std::string>& args) {
        const auto out = root_ / ("out" + std::to_string(++runs_));
        const auto err = root_ / ("err" + std::to_string(runs_));
        Program program(args, env(root_ / "port"), out, err);
        const int status = program.wait();
        return {status, testing::readFile(out), testing::readFile(err)};
    }

    std::size_t claudeRequests() const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) {
            count += request.path == "/api/oauth/usage" ? 1 : 0;
        }
        return count;
    }

    std::size_t tokenRequests() const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) {
            count += request.path == "/v1/oauth/token" ? 1 : 0;
        }
        return count;
    }

    // Every file under the home with its modification time and content.
    std::map<std::string, std::pair<std::int64_t, std::string>> files() const {
        std::map<std::string, std::pair<std::int64_t, std::string>> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_)) {
            struct stat info {};
            if (entry.is_regular_file() && ::stat(entry.path().c_str(), &info) == 0) {
                out[entry.path().string()] = {
                    std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
                    testing::readFile(entry.path())};
            }
        }
        return out;
    }

    const testing::TempDir& root() const { return root_; }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path socket() const { return run_ / "nuvro-link.socket"; }

    std::atomic<int> claudeFive{42};
    std::atomic<double> lastClaudeReply{0};  // wall-clock seconds

private:
    testing::TempDir root_;
    std::filesystem::path home_ = root_ / "home";
    std::filesystem::path run_ = root_ / "run";
    testing::LoopbackServer server_;
    int runs_ = 0;
};

// Seconds of processor time process `pid` has used so far (user and system).
double cpuSeconds(pid_t pid) {
    std::istringstream stat(testing::readFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    std::vector<std::string> fields;
    while (stat >> field) {
        fields.push_back(field);
    }
    // The command name in field 2 holds no spaces here: utime and stime are fields 14 and 15.
    if (fields.size() < 15) {
        return 0;
    }
    return (std::stod(fields[13]) + std::stod(fields[14])) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A connection to `socket` that asks to watch and reads the first line; -1 when refused.
int watchingConnection(const std::filesystem::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.native().size());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::write(fd, "watch\n", 6) != 6) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

double wallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// When `file` was last written, in wall-clock seconds.
double writtenAt(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
}

void expectNoSecret(const std::string& text) {
    for (const char* secret : {kClaudeToken, kCodexToken, "refresh-NEVER-PRINTED"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

TEST(CommandLine, WithoutARunningCopyStatusReadsTheSourcesAndRefreshSaysSo) {
    Home home;
    const auto asJSON = home.command({"status", "--json"});
    ASSERT_EQ(asJSON.status, 0) << asJSON.err;
    const json report = json::parse(asJSON.out);
    EXPECT_EQ(testing::schemaFaults(kSchema, {report.dump()}), "");
    EXPECT_EQ(report["schema"], 2);
    EXPECT_EQ(report["source"], "direct");
    EXPECT_TRUE(report["device"].is_null());
    EXPECT_EQ(report["claude"]["five"]["percent"], 42);
    EXPECT_EQ(report["claude"]["week"]["percent"], 17);
    EXPECT_EQ(report["openai"]["five"]["percent"], 12);
    EXPECT_EQ(report["openai"]["plan"], "Plus");

    const auto waybar = home.command({"status", "--format", "waybar"});
    ASSERT_EQ(waybar.status, 0) << waybar.err;
    const json line = json::parse(waybar.out);
    EXPECT_EQ(line["text"], "C 42% \u00b7 O 12%");
    EXPECT_EQ(line["class"], json::array({"calm"}));
    EXPECT_EQ(line["percentage"], 42);

    const auto formatted =
        home.command({"status", "--format", "waybar", "--text-format", "{claude}|{openai_week}"});
    ASSERT_EQ(formatted.status, 0) << formatted.err;
    EXPECT_EQ(json::parse(formatted.out)["text"], "42%|--");
    const auto badField =
        home.command({"status", "--format", "waybar", "--text-format", "{claude} {nope}"});
    EXPECT_EQ(badField.status, 2);
    EXPECT_NE(badField.err.find("{nope}"), std::string::npos) << badField.err;
    const auto notWaybar = home.command({"status", "--json", "--text-format", "{claude}"});
    EXPECT_EQ(notWaybar.status, 2);
    EXPECT_NE(notWaybar.err.find("--format waybar"), std::string::npos) << notWaybar.err;

    const auto refresh = home.command({"refresh"});
    EXPECT_EQ(refresh.status, 1);
    EXPECT_NE(refresh.err.find("no running NUVRO Link"), std::string::npos) << refresh.err;

    const auto wrong = home.command({"status", "--format", "yaml"});
    EXPECT_EQ(wrong.status, 2);
    for (const auto& run : {asJSON, waybar, formatted, refresh, wrong}) {
        expectNoSecret(run.out + run.err);
    }
}

// Without a running copy the command only reads: with Claude Code's sign-in expired it neither
// renews it (the app or Claude Code may be about to spend the same single-use refresh token) nor
// writes any file, settings included.
TEST(CommandLine, ADirectReadRenewsNothingAndWritesNothing) {
    Home home;
    const auto expiredAt = (static_cast<double>(std::time(nullptr)) - 600) * 1000;
    testing::writeFile(home.home() / ".claude/.credentials.json",
                       json{{"claudeAiOauth",
                             {{"accessToken", kClaudeToken},
                              {"refreshToken", "refresh-NEVER-PRINTED"},
                              {"expiresAt", expiredAt}}}}
                           .dump());
    const auto before = home.files();

    const auto run = home.command({"status", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json report = json::parse(run.out);
    EXPECT_EQ(report["source"], "direct");
    EXPECT_EQ(report["openai"]["five"]["percent"], 12);
    EXPECT_TRUE(report["claude"]["five"]["percent"].is_null()) << report.dump();
    EXPECT_NE(report["claude"]["status"].get<std::string>().find(
                  "Waiting for Claude Code to renew its sign-in"),
              std::string::npos)
        << report.dump();
    EXPECT_EQ(home.tokenRequests(), 0u);
    EXPECT_EQ(home.claudeRequests(), 0u);
    EXPECT_EQ(home.files(), before) << "the command wrote a file";
}

TEST(CommandLine, StatusRefreshAndWatchGoThroughTheRunningCopy) {
    Home home;
    const auto port = home.root() / "port";
    SimProcess sim({"--link", port.string()});
    ASSERT_TRUE(sim.waitFor("port: "));
    Program app({"--headless"}, home.env(port), home.root() / "app.txt");

    // The app answers once it has figures and NUVRO has said hello.
    json report;
    ASSERT_TRUE(waitUntil([&] {
        const auto run = home.command({"status", "--json"});
        report = run.status == 0 ? json::parse(run.out, nullptr, false) : json();
        return report.is_object() && report["source"] == "app" && report["device"].is_object() &&
               report["device"]["answering"] == true && report["claude"]["five"]["percent"] == 42 &&
               report["openai"]["five"]["percent"] == 12;
    })) << report.dump()
        << testing::readFile(home.root() / "app.txt");
    EXPECT_EQ(report["device"]["connected"], true);
    EXPECT_EQ(testing::schemaFaults(kSchema, {report.dump()}), "");
    // The app stamps what it read and when: fresh live figures, the 5-hour session binding.
    EXPECT_EQ(report["claude"]["binding"]["window"], "five");
    EXPECT_EQ(report["claude"]["source"], "live");
    EXPECT_EQ(report["claude"]["stale"], false);
    EXPECT_EQ(report["openai"]["five"]["length_seconds"], 18000);
    EXPECT_GT(report["openai"]["observed_at"].get<double>(), wallNow() - 600);

    const auto waybar = home.command({"status", "--format", "waybar"});
    ASSERT_EQ(waybar.status, 0) << waybar.err;
    EXPECT_EQ(json::parse(waybar.out)["text"], "C 42% \u00b7 O 12%");

    Program watcher({"status", "--watch", "--json"}, home.env(port), home.root() / "watch.txt",
                    home.root() / "watch-errors.txt");
    const auto watchLines = [&] {
        std::vector<json> lines;
        std::istringstream text(testing::readFile(home.root() / "watch.txt"));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(json::parse(line, nullptr, false));
        }
        return lines;
    };
    ASSERT_TRUE(waitUntil([&] { return watchLines().size() == 1; }))
        << testing::readFile(home.root() / "watch-errors.txt");
    EXPECT_EQ(watchLines().front()["source"], "app");

    // New figures on the server; a refresh makes the app ask for them (the sources allow an
    // early request a few seconds after the last one, so the first refreshes may ask nothing).
    home.claudeFive = 55;
    const std::size_t before = home.claudeRequests();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto run = home.command({"refresh"});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, "ok\n");
            return waitUntil([&] { return home.claudeRequests() > before; }, 1);
        },
        30))
        << "no refresh reached the server";
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto lines = watchLines();
            return !lines.empty() && lines.back()["claude"]["five"]["percent"] == 55;
        },
        5))
        << testing::readFile(home.root() / "watch.txt");
    // Measured for the record (from the server's reply to the watcher's line), never asserted.
    const double latency = writtenAt(home.root() / "watch.txt") - home.lastClaudeReply;
    ::testing::Test::RecordProperty("watchLatencyMs", static_cast<int>(latency * 1000));
    std::printf("a watcher printed the new figures %.0f ms after the server replied\n",
                latency * 1000);

    EXPECT_EQ(app.terminate(), 0);
    // The watcher outlives the app: it goes on reading the sources itself.
    EXPECT_TRUE(waitUntil([&] {
        const auto lines = watchLines();
        return !lines.empty() && lines.back()["source"] == "direct";
    })) << testing::readFile(home.root() / "watch.txt");
    expectNoSecret(testing::readFile(home.root() / "watch.txt") +
                   testing::readFile(home.root() / "watch-errors.txt"));
}

// The running copy keeps every figure it publishes in its history; `history` reads them beside
// it, and a new figure shows up there as soon as the app has it.
TEST(CommandLine, HistoryReadsTheFiguresTheRunningCopyKeeps) {
    Home home;
    const auto port = home.root() / "port";
    SimProcess sim({"--link", port.string()});
    ASSERT_TRUE(sim.waitFor("port: "));
    Program app({"--headless"}, home.env(port), home.root() / "app.txt");

    // The five-hour percentages the history holds for `provider`, oldest first.
    const auto fives = [&home](const std::string& provider) {
        std::vector<double> out;
        const auto run = home.command({"history", "--json", "--provider", provider});
        EXPECT_EQ(run.status, 0) << run.err;
        for (const auto& row : json::parse(run.out, nullptr, false)) {
            if (row.is_object() && row["window"] == "five") {
                EXPECT_EQ(row["source"], "live");
                out.push_back(row["percent"].get<double>());
            }
        }
        return out;
    };
    ASSERT_TRUE(waitUntil([&] {
        return fives("claude") == std::vector<double>{42} &&
               fives("openai") == std::vector<double>{12};
    })) << testing::readFile(home.root() / "app.txt");

    home.claudeFive = 55;
    ASSERT_TRUE(waitUntil(
        [&] {
            home.command({"refresh"});
            return waitUntil([&] { return fives("claude") == std::vector<double>{42, 55}; }, 1);
        },
        30))
        << testing::readFile(home.root() / "app.txt");
    EXPECT_EQ(app.terminate(), 0);
    EXPECT_EQ(testing::readFile(home.root() / "app.txt").find("usage history"), std::string::npos)
        << testing::readFile(home.root() / "app.txt");
}

// A watcher turned away because every place is taken asks again after a pause that grows, says
// once why, and reads the figures itself meanwhile; neither it nor the app spins.
TEST(CommandLine, AWatcherTurnedAwayWaitsAndReadsDirectlyMeanwhile) {
    Home home;
    const auto port = home.root() / "port";
    SimProcess sim({"--link", port.string()});
    ASSERT_TRUE(sim.waitFor("port: "));
    Program app({"--headless"}, home.env(port), home.root() / "app.txt");
    ASSERT_TRUE(waitUntil([&] {
        const auto run = home.command({"status", "--json"});
        return run.status == 0 && json::parse(run.out, nullptr, false).value("source", "") == "app";
    })) << testing::readFile(home.root() / "app.txt");

    std::vector<int> watchers;
    for (int i = 0; i < 16; ++i) {
        watchers.push_back(watchingConnection(home.socket()));
        ASSERT_GE(watchers.back(), 0);
    }
    Program extra({"status", "--watch", "--json"}, home.env(port), home.root() / "extra.txt",
                  home.root() / "extra-errors.txt");
    ASSERT_TRUE(waitUntil([&] {
        return !testing::readFile(home.root() / "extra-errors.txt").empty();
    })) << "the watcher turned away never said so";
    const double appBefore = cpuSeconds(app.pid());
    const double extraBefore = cpuSeconds(extra.pid());
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double appUsed = cpuSeconds(app.pid()) - appBefore;
    const double extraUsed = cpuSeconds(extra.pid()) - extraBefore;
    std::printf("over 5 s turned away: the app used %.2f s of processor time, the watcher %.2f s\n",
                appUsed, extraUsed);
    // Asking again at once kept both at more than half a core (2.5 s here); pauses of 1, 2 and
    // 4 s leave them all but idle, even in a sanitised build.
    EXPECT_LT(extraUsed, 1.0);
    EXPECT_LT(appUsed, 1.0);

    const std::string errors = testing::readFile(home.root() / "extra-errors.txt");
    EXPECT_EQ(errors,
              "nuvro-link: the running NUVRO Link is serving as many watchers as it can; reading "
              "the figures directly and asking it again later\n");
    const std::string out = testing::readFile(home.root() / "extra.txt");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(json::parse(out.substr(0, out.find('\n')))["source"], "direct");

    // A place comes free: the watcher gets in at its next try and prints the app's report.
    ::close(watchers.back());
    watchers.pop_back();
    EXPECT_TRUE(waitUntil(
        [&] {
            return testing::readFile(home.root() / "extra.txt").find(R"("source":"app")") !=
                   std::string::npos;
        },
        40))
        << testing::readFile(home.root() / "extra.txt");
    for (const int fd : watchers) {
        ::close(fd);
    }
}

// Ctrl-C while a direct read waits for a tool that hangs (here Claude Code asked for its
// version): the command ends, and so does the tool, instead of being left behind.
TEST(CommandLine, CtrlCEndsAToolTheCommandStarted) {
    Home home;
    const auto pidFile = home.root() / "claude.pid";
    testing::writeFile(home.home() / ".local/bin/claude",
                       "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 600\n");
    ::chmod((home.home() / ".local/bin/claude").c_str(), 0755);

    Program status({"status"}, home.env(home.root() / "port"), home.root() / "status.txt");
    ASSERT_TRUE(waitUntil([&] { return !testing::readFile(pidFile).empty(); }))
        << "the command never asked Claude Code for its version";
    const pid_t tool = std::stoi(testing::readFile(pidFile));

    ASSERT_EQ(::kill(status.pid(), SIGINT), 0);
    EXPECT_TRUE(status.endedBySignal(SIGINT, 5)) << testing::readFile(home.root() / "status.txt");
    const bool toolGone = waitUntil([&] { return ::kill(tool, 0) != 0; }, 5);
    if (!toolGone) {
        ::kill(tool, SIGKILL);
    }
    EXPECT_TRUE(toolGone) << "the tool outlived the command";
}

// Runs nuvro-statusline with `input` on its standard input (written, then closed; with `hold`
// the pipe stays open without an end, as from a writer that stalls). Its status, output, errors.
Home::Run statusLine(Home& home, const std::string& input, bool hold = false) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {-1, "", "no pipe"};
    }
    const auto out = home.root() / "statusline-out.txt";
    const auto err = home.root() / "statusline-err.txt";
    const std::string program = std::string(std::getenv("NUVRO_TEST_BIN")) + "/nuvro-statusline";
    std::vector<std::string> envStore = home.env(home.root() / "port");
    std::vector<char*> envp;
    for (auto& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (rc != 0) {
        ::close(pipeFds[1]);
        return {-1, "", "cannot start nuvro-statusline"};
    }
    // A reader that stops early (input over its bound) must not end this test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = ::write(pipeFds[1], input.data() + written, input.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (!hold) {
        ::close(pipeFds[1]);
    }
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10);
    if (hold) {
        ::close(pipeFds[1]);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return {-1, testing::readFile(out), testing::readFile(err)};
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::readFile(out),
            testing::readFile(err)};
}

// Claude Code's status-line command hands the figures of its own replies to the running copy:
// they show at once, and the app asks the provider nothing for them. Input it cannot use is
// named on standard error and changes nothing.
TEST(CommandLine, TheStatusLineCommandHandsClaudeCodesFiguresToTheRunningCopy) {
    Home home;
    const auto port = home.root() / "port";

    // No copy runs: the line shows the figures just read, and nothing waits for an answer.
    const std::string object =
        R"({"session_id":"s","model":{"id":"claude-opus"},"rate_limits":{"five_hour":)"
        R"({"used_percentage":77.4,"resets_at":)" +
        std::to_string(static_cast<long long>(wallNow()) + 3000) +
        R"(},"seven_day":{"used_percentage":21,"resets_at":")" + "2099-01-01T00:00:00Z" + R"("}}})";
    const auto alone = statusLine(home, object);
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, "NUVRO 5h 77% \u00b7 wk 21%\n");

    SimProcess sim({"--link", port.string()});
    ASSERT_TRUE(sim.waitFor("port: "));
    Program app({"--headless"}, home.env(port), home.root() / "app.txt");
    json report;
    const auto claudeFive = [&] {
        const auto run = home.command({"status", "--json"});
        report = run.status == 0 ? json::parse(run.out, nullptr, false) : json();
        return report.is_object() && report["source"] == "app" ? report["claude"]["five"]["percent"]
                                                               : json();
    };
    ASSERT_TRUE(waitUntil([&] { return claudeFive() == 42; }))
        << report.dump() << testing::readFile(home.root() / "app.txt");

    // Without figures in the object (a session before its first reply): the running copy's.
    const auto empty = statusLine(home, R"({"session_id":"s"})");
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "NUVRO 5h 42% \u00b7 wk 17%\n");

    const std::size_t asked = home.claudeRequests();
    const double handed = wallNow();
    const auto run = statusLine(home, object);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "NUVRO 5h 77% \u00b7 wk 21%\n");
    ASSERT_TRUE(waitUntil([&] { return claudeFive() == 77.4; }, 5)) << report.dump();
    // Measured for the record, never asserted.
    std::printf("the running copy showed the handed-over figures %.0f ms after the hand-over\n",
                (wallNow() - handed) * 1000);
    EXPECT_EQ(report["claude"]["week"]["percent"], 21);
    EXPECT_EQ(report["claude"]["connection"], "connected");

    const std::string huge = R"({"pad":")" + std::string(std::size_t{2} << 20, 'x') + R"("})";
    const struct {
        const char* name;
        std::string input;
        bool hold;
        const char* message;
    } faults[] = {
        {"malformed", R"({"rate_limits":{"five_hour":{"used_percentage":1)", false,
         "nuvro-statusline: the input is not a JSON object; nothing was handed over\n"},
        {"huge", huge, false,
         "nuvro-statusline: the input is larger than 1 MiB; nothing was handed over\n"},
        {"slow", R"({"rate_limits":{"five_hour":{"used_percentage":3}}})", true,
         "nuvro-statusline: the input did not end within 1 s; nothing was handed over\n"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        const auto refused = statusLine(home, fault.input, fault.hold);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, fault.message);
    }
    EXPECT_EQ(claudeFive(), 77.4) << report.dump();
    EXPECT_EQ(home.claudeRequests(), asked) << "the app asked the provider meanwhile";
    EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
}  // namespace nuvro
