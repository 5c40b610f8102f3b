// `nuvro-link status` beside `nuvro-link --demo --headless`: the demo answers it while no real
// copy runs, leaves it to a real copy that runs or starts, and lets it go when it ends; all as
// a user runs the programs, in a private home and runtime folder.
#include "integration/headless_program.h"
#include "integration/sim_process.h"
#include "testing/json_schema_check.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace nuvro {
namespace {

using nlohmann::json;

// A private home with both sign-ins and a loopback server for a real copy (Claude's 5-hour
// session at 42 %, OpenAI's at 12 %), and a temporary folder for the demo's own.
class Home {
public:
    Home() {
        for (const auto& folder : {run_, tmp_}) {
            std::filesystem::create_directories(folder);
            ::chmod(folder.c_str(), 0700);
        }
        const auto now = static_cast<long long>(std::time(nullptr));
        server_.route(
            "GET", "/api/oauth/usage",
            testing::Reply{
                200, json{{"limits",
                           {{{"kind", "session"}, {"percent", 42}, {"resets_at", now + 3600}}}}}
                         .dump()});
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
                                 {{"accessToken", "sk-ant-oat01-demo-test"},
                                  {"refreshToken", "refresh-demo-test"},
                                  {"expiresAt", (now + 86400) * 1000.0}}}}
                               .dump());
        testing::writeFile(
            home_ / ".codex/auth.json",
            json{{"tokens", {{"access_token", "codex-demo-test"}, {"account_id", "a"}}}}.dump());
    }

    std::vector<std::string> env() const {
        return {"HOME=" + home_.string(),
                "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                "XDG_STATE_HOME=" + (home_ / ".local/state").string(),
                "XDG_RUNTIME_DIR=" + run_.string(),
                "TMPDIR=" + tmp_.string(),
                "NUVRO_PORT=" + port().string(),
                "PATH=/usr/bin:/bin",
                "TZ=UTC"};
    }

    std::filesystem::path port() const { return root_ / "port"; }
    std::filesystem::path output(const std::string& name) const { return root_ / name; }

    // `nuvro-link <args>` run to its end: exit status and standard output.
    std::pair<int, std::string> command(const std::vector<std::string>& args) {
        const auto out = root_ / ("out" + std::to_string(++runs_));
        Program program(args, env(), out, root_ / ("err" + std::to_string(runs_)));
        const int status = program.wait();
        return {status, testing::readFile(out)};
    }

    // The report `status --json` prints now; null when it printed none.
    json status() {
        const auto [status, out] = command({"status", "--json"});
        return status == 0 ? json::parse(out, nullptr, false) : json();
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

    // What the runtime folder holds, by name.
    std::vector<std::string> runtimeFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(run_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The demo folders in the temporary folder.
    std::size_t demoFolders() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(tmp_)) {
            count += entry.path().filename().string().starts_with("nuvro-link-demo-") ? 1 : 0;
        }
        return count;
    }

private:
    testing::TempDir root_;
    std::filesystem::path home_ = root_ / "home";
    std::filesystem::path run_ = root_ / "run";
    std::filesystem::path tmp_ = root_ / "tmp";
    testing::LoopbackServer server_;
    int runs_ = 0;
};

// Where the report's Claude figures come from: "demo", "live", or "" (none, or no report).
std::string claudeSource(const json& report) {
    return report.is_object() && report["claude"]["source"].is_string()
               ? report["claude"]["source"].get<std::string>()
               : "";
}

// The demo's report: from the running copy, both providers' figures the story's, and the
// simulated NUVRO answering.
bool isTheDemos(const json& report) {
    return report.is_object() && report["source"] == "app" && claudeSource(report) == "demo" &&
           report["openai"]["source"] == "demo" && report["device"].is_object() &&
           report["device"]["answering"] == true;
}

// The real copy's report, with the loopback server's figures.
bool isTheRealCopys(const json& report) {
    return report.is_object() && report["source"] == "app" && claudeSource(report) == "live" &&
           report["claude"]["five"]["percent"] == 42 && report["openai"]["five"]["percent"] == 12;
}

// The Waybar line's percentage for `report`: its highest binding figure, whole, within 0..100.
int percentageOf(const json& report) {
    double top = 0;
    for (const char* provider : {"claude", "openai"}) {
        if (report[provider]["binding"].is_object()) {
            top = std::max(top, report[provider]["binding"]["percent"].get<double>());
        }
    }
    return static_cast<int>(std::lround(std::clamp(top, 0.0, 100.0)));
}

TEST(DemoChannel, AloneTheDemoAnswersStatusInEveryFormAndLeavesTheUsersFilesAlone) {
    Home home;
    const auto before = home.files();
    Program demo({"--demo", "--headless"}, home.env(), home.output("demo.txt"));
    json report;
    ASSERT_TRUE(waitUntil([&] { return isTheDemos(report = home.status()); }, 30))
        << report.dump() << testing::readFile(home.output("demo.txt"));
    EXPECT_EQ(testing::schemaFaults(NUVRO_STATUS_SCHEMA, {report.dump()}), "");
    EXPECT_EQ(report["device"]["firmware"], "demo-1.0");
    EXPECT_EQ(report["claude"]["connection"], "connected");
    EXPECT_EQ(report["claude"]["stale"], false);
    EXPECT_EQ(report["claude"]["five"]["source"], "demo");
    EXPECT_TRUE(report["claude"]["five"]["percent"].is_number()) << report.dump();
    EXPECT_TRUE(report["openai"]["week"]["percent"].is_number()) << report.dump();

    // The Waybar line between two reports that agree is that report's, as a bar shows it.
    ASSERT_TRUE(waitUntil(
        [&] {
            const json first = home.status();
            const auto [status, out] = home.command(
                {"status", "--format", "waybar", "--text-format", "{claude_five}|{level}"});
            const json second = home.status();
            if (status != 0 || !isTheDemos(first) || first["claude"] != second["claude"] ||
                first["openai"] != second["openai"]) {
                return false;
            }
            const json line = json::parse(out);
            const auto five = first["claude"]["five"]["percent"].get<double>();
            EXPECT_EQ(line["text"],
                      std::to_string(std::lround(five)) + "%|" + first["level"].get<std::string>());
            EXPECT_EQ(line["class"].front(), first["level"]);
            EXPECT_EQ(line["percentage"], percentageOf(first));
            EXPECT_NE(line["tooltip"].get<std::string>().find(
                          "Demo: the demo&#39;s sample figures, not your accounts"),
                      std::string::npos)
                << line["tooltip"];
            return true;
        },
        30));
    const auto [plainStatus, plain] = home.command({"status", "--format", "waybar"});
    EXPECT_EQ(plainStatus, 0);
    EXPECT_TRUE(std::regex_search(json::parse(plain)["text"].get<std::string>(),
                                  std::regex("^C \\d+%.* \u00b7 O \\d+%")))
        << plain;
    const auto [textStatus, text] = home.command({"status"});
    EXPECT_EQ(textStatus, 0);
    EXPECT_NE(text.find("firmware demo-1.0"), std::string::npos) << text;
    EXPECT_NE(text.find("(the demo's sample figures, not your accounts)\n"), std::string::npos)
        << text;
    // A bar's click: the demo polls its story and says so.
    EXPECT_EQ(home.command({"refresh"}), (std::pair<int, std::string>{0, "ok\n"}));

    // A watcher gets the demo's line now and a new one as its story moves on.
    Program watcher({"status", "--watch", "--format", "waybar"}, home.env(),
                    home.output("watch.txt"), home.output("watch-errors.txt"));
    const auto watchLines = [&] {
        std::vector<json> lines;
        std::istringstream watched(testing::readFile(home.output("watch.txt")));
        for (std::string line; std::getline(watched, line);) {
            lines.push_back(json::parse(line, nullptr, false));
        }
        return lines;
    };
    EXPECT_TRUE(waitUntil([&] { return watchLines().size() >= 2; }, 60))
        << testing::readFile(home.output("watch.txt"))
        << testing::readFile(home.output("watch-errors.txt"));
    for (const json& line : watchLines()) {
        EXPECT_NE(line["tooltip"].get<std::string>().find("Demo: "), std::string::npos) << line;
    }

    EXPECT_EQ(demo.terminate(), 0) << testing::readFile(home.output("demo.txt"));
    // The channel went with the demo (the lock file stays, as every copy leaves it), and the
    // watcher reads the user's own figures from then on.
    EXPECT_EQ(home.runtimeFiles(), std::vector<std::string>{"nuvro-link.lock"});
    EXPECT_TRUE(waitUntil([&] {
        const auto lines = watchLines();
        return !lines.empty() &&
               lines.back()["tooltip"].get<std::string>().find("Demo: ") == std::string::npos;
    })) << testing::readFile(home.output("watch.txt"));
    EXPECT_EQ(home.demoFolders(), 0u);
    EXPECT_EQ(home.files(), before) << "the demo wrote a file of the user's";
}

TEST(DemoChannel, BesideARunningCopyTheDemoLeavesTheChannelToIt) {
    Home home;
    SimProcess sim({"--link", home.port().string()});
    ASSERT_TRUE(sim.waitFor("port: "));
    Program app({"--headless"}, home.env(), home.output("app.txt"));
    json report;
    ASSERT_TRUE(waitUntil([&] { return isTheRealCopys(report = home.status()); }, 30))
        << report.dump() << testing::readFile(home.output("app.txt"));

    {
        Program demo({"--demo", "--headless"}, home.env(), home.output("demo.txt"));
        ASSERT_TRUE(waitUntil([&] {
            return testing::readFile(home.output("demo.txt"))
                       .find("Demo: another NUVRO Link holds the command channel") !=
                   std::string::npos;
        })) << testing::readFile(home.output("demo.txt"));
        // It runs as always: its simulated NUVRO says hello to it.
        EXPECT_TRUE(waitUntil([&] {
            return testing::readFile(home.output("demo.txt")).find("NUVRO says: ") !=
                   std::string::npos;
        })) << testing::readFile(home.output("demo.txt"));
        EXPECT_TRUE(isTheRealCopys(report = home.status())) << report.dump();
        EXPECT_EQ(demo.terminate(), 0);
    }
    // Its end takes nothing of the real copy's with it.
    EXPECT_TRUE(isTheRealCopys(report = home.status())) << report.dump();
    EXPECT_EQ(home.runtimeFiles(),
              (std::vector<std::string>{"nuvro-link.lock", "nuvro-link.socket"}));
    EXPECT_EQ(app.terminate(), 0);
}

// The user's own copy comes first: one that starts while the demo holds the channel takes it
// (the demo runs on), and one that starts after the demo ended takes it as any start does.
TEST(DemoChannel, ARealCopyTakesTheChannelFromTheDemoAndAfterIt) {
    Home home;
    SimProcess sim({"--link", home.port().string()});
    ASSERT_TRUE(sim.waitFor("port: "));
    {
        Program demo({"--demo", "--headless"}, home.env(), home.output("demo.txt"));
        json report;
        ASSERT_TRUE(waitUntil([&] { return isTheDemos(report = home.status()); }, 30))
            << report.dump() << testing::readFile(home.output("demo.txt"));

        Program app({"--headless"}, home.env(), home.output("app.txt"));
        ASSERT_TRUE(waitUntil([&] { return isTheRealCopys(report = home.status()); }, 30))
            << report.dump() << testing::readFile(home.output("app.txt"))
            << testing::readFile(home.output("demo.txt"));
        const std::string appLog = testing::readFile(home.output("app.txt"));
        EXPECT_NE(appLog.find("a demo held the command channel"), std::string::npos) << appLog;
        EXPECT_EQ(appLog.find("already running"), std::string::npos) << appLog;
        EXPECT_NE(testing::readFile(home.output("demo.txt"))
                      .find("Demo: NUVRO Link is starting; nuvro-link status answers from it"),
                  std::string::npos);
        // The real device is the real copy's, and the demo still runs.
        EXPECT_TRUE(sim.waitFor(R"("t":"hello")")) << sim.transcript();
        EXPECT_EQ(::kill(demo.pid(), 0), 0) << "the demo ended";
        EXPECT_EQ(demo.terminate(), 0) << testing::readFile(home.output("demo.txt"));
        // The demo's end leaves the real copy's channel alone.
        EXPECT_TRUE(isTheRealCopys(report = home.status())) << report.dump();
        EXPECT_EQ(app.terminate(), 0);
    }
    {
        Program demo({"--demo", "--headless"}, home.env(), home.output("demo-2.txt"));
        json report;
        ASSERT_TRUE(waitUntil([&] { return isTheDemos(report = home.status()); }, 30))
            << report.dump() << testing::readFile(home.output("demo-2.txt"));
        EXPECT_EQ(demo.terminate(), 0);
    }
    Program app({"--headless"}, home.env(), home.output("app-2.txt"));
    json report;
    EXPECT_TRUE(waitUntil([&] { return isTheRealCopys(report = home.status()); }, 30))
        << report.dump() << testing::readFile(home.output("app-2.txt"));
    const std::string appLog = testing::readFile(home.output("app-2.txt"));
    EXPECT_EQ(appLog.find("a demo held"), std::string::npos) << appLog;
    EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
}  // namespace nuvro
