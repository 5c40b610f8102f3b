// The whole program without windows: `nuvro-link --headless` in a private home, with Claude and
// Codex sign-ins, both providers served from a loopback server, and nuvro-sim as the device.
#include "app/update/installer.h"
#include "integration/headless_program.h"
#include "integration/sim_process.h"
#include "link/engine.h"
#include "link/icon_render.h"
#include "platform/qt_picture_loader.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nuvro {
namespace {

constexpr const char* kClaudeToken = "sk-ant-oat01-NEVER-LOGGED-claude";
constexpr const char* kCodexToken = "codex-NEVER-LOGGED-token";

// A 16 x 16 24-bit BMP: white with a black square in the middle.
std::string squareBmp() {
    const int size = 16;
    const int rowBytes = size * 3;  // already a multiple of 4
    const int pixels = rowBytes * size;
    std::string bmp;
    auto u16 = [&](int v) {
        bmp.push_back(char(v & 255));
        bmp.push_back(char((v >> 8) & 255));
    };
    auto u32 = [&](int v) {
        u16(v & 0xffff);
        u16((v >> 16) & 0xffff);
    };
    bmp += "BM";
    u32(54 + pixels);
    u32(0);
    u32(54);
    u32(40);
    u32(size);
    u32(size);
    u16(1);
    u16(24);
    u32(0);
    u32(pixels);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool ink = x >= 4 && x < 12 && y >= 4 && y < 12;
            const char v = ink ? 0 : char(255);
            bmp.append(3, v);
        }
    }
    return bmp;
}

TEST(Headless, StreamsBothProvidersAndAnIconToTheDeviceAndSaysGoodbye) {
    testing::TempDir root;
    const auto home = root / "home";
    const auto config = home / ".config";
    const auto state = home / ".local/state";
    const auto run = root / "run";
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);

    const double now = static_cast<double>(std::time(nullptr));
    const long long fiveReset = static_cast<long long>(now) + 3600;
    const long long weekReset = static_cast<long long>(now) + 4 * 86400;

    testing::LoopbackServer server;
    server.route(
        "GET", "/api/oauth/usage",
        testing::Reply{
            200,
            nlohmann::json{{"limits",
                            {{{"kind", "session"}, {"percent", 42}, {"resets_at", fiveReset}},
                             {{"kind", "weekly_all"}, {"percent", 17}, {"resets_at", weekReset}},
                             {{"kind", "weekly_scoped"},
                              {"percent", 7.5},
                              {"resets_at", weekReset},
                              {"scope", {{"model", {{"display_name", "Opus"}}}}}}}}}
                .dump()});
    server.route("GET", "/backend-api/wham/usage",
                 testing::Reply{200, nlohmann::json{{"plan_type", "plus"},
                                                    {"rate_limit",
                                                     {{"primary_window",
                                                       {{"used_percent", 12},
                                                        {"limit_window_seconds", 18000},
                                                        {"reset_at", fiveReset}}},
                                                      {"secondary_window",
                                                       {{"used_percent", 30},
                                                        {"limit_window_seconds", 604800},
                                                        {"reset_at", weekReset}}}}}}
                                         .dump()});
    server.route("GET", "/link/mac.json", testing::Reply{404, "{}"});

    pointSettingsAt(config, server);
    testing::writeFile(home / ".claude/.credentials.json",
                       nlohmann::json{{"claudeAiOauth",
                                       {{"accessToken", kClaudeToken},
                                        {"refreshToken", "refresh-NEVER-LOGGED"},
                                        {"expiresAt", (now + 86400) * 1000},
                                        {"rateLimitTier", "default_claude_max_20x"}}}}
                           .dump());
    testing::writeFile(
        home / ".codex/auth.json",
        nlohmann::json{{"tokens", {{"access_token", kCodexToken}, {"account_id", "acct-1"}}}}
            .dump());
    testing::writeFile(home / "NUVRO Icons/claude.bmp", squareBmp());

    const auto port = root / "port";
    SimProcess sim({"--link", port.string(), "--icon-dir", (root / "icons").string()});
    ASSERT_TRUE(sim.waitFor("port: "));

    const std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + config.string(),
        "XDG_STATE_HOME=" + state.string(),
        "XDG_RUNTIME_DIR=" + run.string(),
        "NUVRO_PORT=" + port.string(),
        "PATH=/usr/bin:/bin",
        "TZ=UTC",
    };
    Program program({"--headless"}, env, root / "stderr.txt");

    const std::string r5 = std::to_string(fiveReset);
    const std::string r7 = std::to_string(weekReset);
    // The device hears all of these; whether the first figures come before or after the empty
    // session line depends on how fast the first poll is, so the order is not checked.
    for (const std::string& line : {
             R"(< {"t":"hello","app":"mac-)" + app::appVersion() + R"("})",
             std::string(R"("t":"time")"),
             std::string(R"(< {"list":"","t":"sess"})"),
             R"(< {"p":"claude","r5":)" + r5 + R"(,"r7":)" + r7 +
                 R"(,"s5":42,"s7":17,"t":"usage"})",
             R"(< {"p":"openai","r5":)" + r5 + R"(,"r7":)" + r7 +
                 R"(,"s5":12,"s7":30,"t":"usage"})",
             std::string(R"(< {"name":"MAX 20X","p":"claude","t":"plan"})"),
             R"(< {"list":"Opus|7.5|)" + r7 + R"(","p":"claude","t":"scopes"})",
         }) {
        ASSERT_TRUE(sim.transcript().find(line) != std::string::npos || sim.waitFor(line))
            << line << "\n"
            << sim.transcript() << testing::readFile(root / "stderr.txt");
    }
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(root / "icons/claude.pgm"); }))
        << "the claude icon never arrived";
    // The device assembled exactly the bitmap the picture renders to.
    const auto picture = platform::QtPictureLoader().load(home / "NUVRO Icons/claude.bmp");
    ASSERT_TRUE(picture);
    const auto expected = link::renderPicture(*picture);
    ASSERT_TRUE(expected);
    const std::string header = "P5\n64 64\n255\n";
    const std::string pgm = testing::readFile(root / "icons/claude.pgm");
    ASSERT_EQ(pgm.size(), header.size() + 4096);
    EXPECT_TRUE(std::equal(expected->begin(), expected->end(),
                           reinterpret_cast<const unsigned char*>(pgm.data() + header.size())));

    EXPECT_EQ(program.terminate(), 0);
    EXPECT_TRUE(sim.waitFor(R"(< {"t":"bye"})"));

    const std::string log = testing::readFile(state / "nuvro-link/NUVRO-Link.log");
    const std::string title(link::kLinkTitle);
    for (const std::string& expected :
         {"[app] " + title + " " + app::appVersion() + " started",
          std::string("[app] connected to "), std::string("[app] NUVRO says: "),
          std::string("[app] sent {\"p\":\"claude\""), std::string("[app] sent claude icon from "),
          std::string("[app] Claude live usage: connected"), "[app] " + title + " stopped"}) {
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    }
    const std::string stderrText = testing::readFile(root / "stderr.txt");
    for (const std::string& text : {log, stderrText}) {
        EXPECT_EQ(text.find(kClaudeToken), std::string::npos);
        EXPECT_EQ(text.find(kCodexToken), std::string::npos);
        EXPECT_EQ(text.find("refresh-NEVER-LOGGED"), std::string::npos);
    }
    // The login item was registered in the private home.
    EXPECT_TRUE(std::filesystem::exists(config / "autostart/nuvro-link.desktop"));
}

// Quitting must not wait for servers: with every request hanging (usage, sign-in renewal, the
// update feed), the program still says goodbye and ends at once instead of after their time-outs.
TEST(Headless, QuittingDoesNotWaitForServersThatNeverAnswer) {
    testing::TempDir root;
    const auto home = root / "home";
    const auto config = home / ".config";
    const auto run = root / "run";
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
    testing::LoopbackServer server;
    const testing::Reply never{200, "{}", {}, 600};
    for (const char* path : {"/api/oauth/usage", "/backend-api/wham/usage", "/link/mac.json"}) {
        server.route("GET", path, never);
    }
    server.route("POST", "/v1/oauth/token", never);
    pointSettingsAt(config, server);
    const double now = static_cast<double>(std::time(nullptr));
    testing::writeFile(home / ".claude/.credentials.json",
                       nlohmann::json{{"claudeAiOauth",
                                       {{"accessToken", kClaudeToken},
                                        {"refreshToken", "refresh-NEVER-LOGGED"},
                                        {"expiresAt", (now + 86400) * 1000}}}}
                           .dump());
    testing::writeFile(home / ".codex/auth.json",
                       nlohmann::json{{"tokens", {{"access_token", kCodexToken}}}}.dump());
    const auto port = root / "port";
    SimProcess sim({"--link", port.string()});
    ASSERT_TRUE(sim.waitFor("port: "));
    Program program(
        {"--headless"},
        {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(),
         "XDG_STATE_HOME=" + (home / ".local/state").string(), "XDG_RUNTIME_DIR=" + run.string(),
         "NUVRO_PORT=" + port.string(), "PATH=/usr/bin:/bin"},
        root / "stderr.txt");
    ASSERT_TRUE(sim.waitFor(R"("t":"hi")")) << sim.transcript();
    ASSERT_TRUE(waitUntil([&] {
        std::size_t hanging = 0;
        for (const auto& r : server.requests()) {
            hanging += r.path == "/api/oauth/usage" || r.path == "/link/mac.json" ? 1 : 0;
        }
        return hanging >= 2;
    })) << "the requests never went out";

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(program.terminate(), 0) << testing::readFile(root / "stderr.txt");
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_TRUE(sim.waitFor(R"(< {"t":"bye"})"));
    // The goodbye takes 0.35 s; waiting for the requests would take 15 to 20 s more.
    EXPECT_LT(took, 5.0) << "ended " << took << " s after SIGTERM";
}

// Whether a process of ours is decoding a picture now (the app's child for icon pictures).
bool decodingAPicture() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string command = testing::readFile(entry.path() / "cmdline");
        if (command.find("--decode-picture") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A picture that takes far longer to decode than an icon may (19 MB of SVG, 250,000 shapes) is
// given up on after its time while the device link carries on, and quitting while it is being
// decoded does not wait for it.
TEST(Headless, APictureThatTakesTooLongIsSkippedAndNeverHoldsTheLink) {
    testing::TempDir root;
    const auto home = root / "home";
    const auto run = root / "run";
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
    testing::LoopbackServer server;  // nobody signed in: only the update check asks
    server.route("GET", "/link/mac.json", testing::Reply{404, "{}"});
    pointSettingsAt(home / ".config", server);
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="500" height="500">)";
    for (int i = 0; i < 250'000; ++i) {
        svg += "<rect x=\"" + std::to_string(i % 500) + "\" y=\"" + std::to_string(i / 500) +
               "\" width=\"1.5\" height=\"1.5\" fill=\"#123456\" opacity=\"0.5\"/>";
    }
    svg += "</svg>";
    ASSERT_GT(svg.size(), 19'000'000u);
    ASSERT_LT(svg.size(), 20'000'000u);  // under the size any picture may have
    const auto picture = home / "NUVRO Icons/claude.svg";
    testing::writeFile(picture, svg);
    const auto port = root / "port";
    SimProcess sim({"--link", port.string()});
    ASSERT_TRUE(sim.waitFor("port: "));
    const std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_STATE_HOME=" + (home / ".local/state").string(),
        "XDG_RUNTIME_DIR=" + run.string(),
        "NUVRO_PORT=" + port.string(),
        "PATH=/usr/bin:/bin",
    };
    const auto log = home / ".local/state/nuvro-link/NUVRO-Link.log";
    const std::string skipped = "could not use " + picture.string() + " as the claude icon";
    {
        Program program({"--headless"}, env, root / "first.txt");
        ASSERT_TRUE(sim.waitFor(R"("t":"hi")")) << sim.transcript();
        EXPECT_TRUE(waitUntil([&] { return decodingAPicture(); }, 10));
        EXPECT_TRUE(waitUntil(
            [&] { return testing::readFile(log).find(skipped) != std::string::npos; }, 15))
            << testing::readFile(log);
        // The link carried on: the device is still asked to answer, and answers.
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(sim.waitFor(R"(< {"t":"ping"})")) << sim.transcript();
            EXPECT_TRUE(sim.waitFor(R"(> {"t":"pong"})")) << sim.transcript();
        }
        EXPECT_EQ(testing::readFile(log).find("NUVRO stopped answering"), std::string::npos);
        EXPECT_EQ(program.terminate(), 0);
    }

    // A new start decodes the picture again; quitting meanwhile ends it with the program.
    Program program({"--headless"}, env, root / "second.txt");
    ASSERT_TRUE(waitUntil([&] { return decodingAPicture(); }, 10)) << sim.transcript();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(program.terminate(), 0);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    std::printf("ended %.2f s after SIGTERM while a picture was being decoded\n", took);
    EXPECT_LT(took, 2.0);
    EXPECT_TRUE(waitUntil([&] { return !decodingAPicture(); }, 2)) << "the decoder outlived us";
}

// The program has one version: what it prints, what it tells the device (above) and what the
// update check compares, so a feed announcing this very release offers nothing.
TEST(Headless, OneVersionEverywhere) {
    testing::TempDir root;
    Program program({"--version"}, {"PATH=/usr/bin:/bin"}, root / "out.txt");
    ASSERT_EQ(program.wait(), 0);
    const std::string printed = testing::readFile(root / "out.txt");
    ASSERT_TRUE(printed.starts_with("nuvro-link ")) << printed;
    const std::string version = printed.substr(11, printed.find('\n') - 11);
    EXPECT_EQ(version, app::appVersion());
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << "the full version";
    const auto feed = [](const std::string& announced) {
        return nlohmann::json{{"version", announced}, {"url", "https://nuvro.example/get"}}.dump();
    };
    EXPECT_FALSE(app::releaseFromFeed(feed(version), app::appVersion()));
    EXPECT_TRUE(app::releaseFromFeed(feed(version + ".1"), app::appVersion()));
}

// A symbolic link planted at the lock's name must not be taken for the lock (or followed to make
// one elsewhere): the program says why and does not start.
TEST(Headless, ALinkAtTheLockNameStopsTheStartWithAReason) {
    testing::TempDir root;
    const auto run = root / "run";
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
    std::filesystem::create_symlink(root / "elsewhere.lock", run / "nuvro-link.lock");
    Program program({"--headless"},
                    {"HOME=" + (root / "home").string(), "XDG_RUNTIME_DIR=" + run.string(),
                     "NUVRO_PORT=" + (root / "no-device").string(), "PATH=/usr/bin:/bin"},
                    root / "out.txt");
    EXPECT_EQ(program.wait(), 1);
    const std::string out = testing::readFile(root / "out.txt");
    EXPECT_NE(out.find("cannot start: " + (run / "nuvro-link.lock").string() +
                       " is a symbolic link, not the lock file; remove it and start NUVRO Link "
                       "again"),
              std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists(root / "elsewhere.lock"));
}

// A private home and runtime folder under `root`, and a device port that is not there.
std::vector<std::string> privateEnvironment(const std::filesystem::path& root) {
    const auto run = root / "run";
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
    return {
        "HOME=" + (root / "home").string(),
        "XDG_RUNTIME_DIR=" + run.string(),
        "NUVRO_PORT=" + (root / "no-device").string(),
        "PATH=/usr/bin:/bin",
    };
}

// A display that is set but cannot be reached (a user unit with a stale DISPLAY or
// WAYLAND_DISPLAY, an ssh session whose forward is gone) runs headless instead of aborting.
TEST(Headless, ADisplayThatCannotBeReachedRunsHeadless) {
    const struct {
        const char* name;
        std::vector<std::string> display;
        std::string reason;
    } cases[] = {
        {"nothing at DISPLAY=:99", {"DISPLAY=:99"}, "the display DISPLAY=:99 cannot be reached"},
        {"no socket at WAYLAND_DISPLAY",
         {"WAYLAND_DISPLAY=wayland-nosuch"},
         "the display WAYLAND_DISPLAY=wayland-nosuch cannot be reached"},
        {"Wayland asked for without a compositor",
         {"QT_QPA_PLATFORM=wayland"},
         "the display WAYLAND_DISPLAY=wayland-0 cannot be reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir root;
        const auto port = root / "port";
        SimProcess sim({"--link", port.string()});
        ASSERT_TRUE(sim.waitFor("port: "));
        std::vector<std::string> env = privateEnvironment(root.path());
        std::erase_if(env, [](const std::string& e) { return e.starts_with("NUVRO_PORT="); });
        env.push_back("NUVRO_PORT=" + port.string());
        env.insert(env.end(), c.display.begin(), c.display.end());
        Program program({}, env, root / "out.txt");
        ASSERT_TRUE(sim.waitFor(R"("t":"hello")")) << testing::readFile(root / "out.txt");
        EXPECT_EQ(program.terminate(), 0) << testing::readFile(root / "out.txt");
        EXPECT_TRUE(sim.waitFor(R"(< {"t":"bye"})"));
        const std::string out = testing::readFile(root / "out.txt");
        EXPECT_NE(out.find(c.reason + ": running without tray icon or windows"), std::string::npos)
            << out;
    }
}

TEST(Headless, ASecondCopyQuitsAndLeavesTheFirstAlone) {
    testing::TempDir root;
    const std::vector<std::string> env = privateEnvironment(root.path());
    Program first({"--headless"}, env, root / "first.txt");
    ASSERT_TRUE(waitUntil([&] {
        return testing::readFile(root / "first.txt").find("cannot open") != std::string::npos;
    }));
    Program second({"--headless"}, env, root / "second.txt");
    EXPECT_TRUE(waitUntil([&] {
        return testing::readFile(root / "second.txt")
                   .find("another NUVRO Link is already running - this copy quits") !=
               std::string::npos;
    }));
    EXPECT_EQ(second.wait(), 0) << testing::readFile(root / "second.txt");
    EXPECT_EQ(first.terminate(), 0);
}

// The shared libraries process `pid` has mapped, by file name, sorted.
std::set<std::string> loadedLibraries(pid_t pid) {
    std::set<std::string> names;
    std::istringstream maps(testing::readFile("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
            names.insert(std::filesystem::path(line.substr(slash)).filename().string());
        }
    }
    return names;
}

// Qt's GUI, QML and web libraries, which only the desktop program may load.
std::vector<std::string> guiLibraries(const std::set<std::string>& loaded) {
    std::vector<std::string> gui;
    for (const std::string& name : loaded) {
        for (const char* part : {"Qt6Gui", "Qt6Widgets", "Qt6Qml", "Qt6Quick", "Qt6WebEngine",
                                 "Qt6Svg", "Qt6OpenGL", "libGL", "libxcb"}) {
            if (name.find(part) != std::string::npos) {
                gui.push_back(name);
            }
        }
    }
    return gui;
}

std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : " ") + name;
    }
    return text;
}

// A display in the environment changes neither: --headless and the command line never hand
// themselves to the desktop program, and load nothing of Qt's GUI.
TEST(Headless, NeitherTheHeadlessProgramNorTheCommandLineLoadsAGuiLibrary) {
    testing::TempDir root;
    std::vector<std::string> env = privateEnvironment(root.path());
    // A display that is not there, which nothing may try; and a bus address, or D-Bus would try
    // to start a bus on that display.
    env.push_back("DISPLAY=:97");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string());
    Program headless({"--headless"}, env, root / "headless.txt");
    ASSERT_TRUE(waitUntil([&] {
        return testing::readFile(root / "headless.txt").find("cannot open") != std::string::npos;
    })) << testing::readFile(root / "headless.txt");
    const auto app = loadedLibraries(headless.pid());
    std::cout << "nuvro-link --headless loads: " << joined(app) << "\n";
    EXPECT_NE(joined(app).find("Qt6Core"), std::string::npos) << "maps read wrongly";
    EXPECT_EQ(guiLibraries(app), std::vector<std::string>{});

    Program watch({"status", "--json", "--watch"}, env, root / "watch.txt");
    ASSERT_TRUE(waitUntil([&] {
        return testing::readFile(root / "watch.txt").find("\"schema\"") != std::string::npos;
    })) << testing::readFile(root / "watch.txt");
    const auto command = loadedLibraries(watch.pid());
    std::cout << "nuvro-link status --watch loads: " << joined(command) << "\n";
    EXPECT_EQ(guiLibraries(command), std::vector<std::string>{});
    EXPECT_EQ(headless.terminate(), 0) << testing::readFile(root / "headless.txt");
}

}  // namespace
}  // namespace nuvro
