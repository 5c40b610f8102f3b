// The demo's device and figures for real: the simulated device on its thread, reached through its
// port as the engine reaches it, and gone with its port when the demo ends.
#include "app/demo_run.h"

#include "app/demo_scenario.h"
#include "model/device.h"
#include "model/receive.h"
#include "model/wire.h"
#include "support/clock.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace nuvro::app {
namespace {

namespace fs = std::filesystem;

// One request and the device's first status reply, through the port; absent after 10 s.
std::optional<model::DeviceStat> askStatus(const std::string& port) {
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    termios attrs{};
    ::tcgetattr(fd, &attrs);
    ::cfmakeraw(&attrs);
    ::tcsetattr(fd, TCSANOW, &attrs);
    const std::string request = std::string(model::kStatRequestLine) + "\n";
    std::optional<model::DeviceStat> stat;
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        model::LineFramer framer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stat && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd, POLLIN, 0};
            char buffer[1024];
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                continue;
            }
            for (const std::string& line :
                 framer.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                const model::DeviceEvent event = model::classifyLine(line);
                // "st2" follows "st", often in the same read: only "st" carries the battery.
                const auto* status = std::get_if<model::StatusEvent>(&event);
                if (status != nullptr && !status->second && !stat) {
                    stat = model::applyStatReply(model::defaultStat(), status->reply);
                }
            }
        }
    }
    ::close(fd);
    return stat;
}

TEST(DemoRun, TheDevicesPortIsThereOnceMadeAndAnswersWithTheStorysBattery) {
    testing::TempDir folder;
    auto& clock = support::systemClock();
    std::string port;
    {
        DemoRun demo(clock, folder.path());
        port = demo.port();
        EXPECT_EQ(fs::path(port).parent_path(), folder.path());
        // No wait: the engine looks for the port right after the demo is made.
        EXPECT_TRUE(fs::exists(port));

        const auto stat = askStatus(port);
        ASSERT_TRUE(stat.has_value());
        const DemoDeviceState expected = demoMoment(demo.storySeconds(), clock.now()).device;
        EXPECT_TRUE(stat->hasBattery);
        EXPECT_NEAR(stat->pct, expected.batteryPct, 2.0);  // the script runs once a second
        EXPECT_EQ(stat->charging, expected.charging);

        link::UsageSources& sources = demo.sources();
        const auto claude = sources.claudeUsage(15);
        ASSERT_TRUE(claude.usage.has_value());
        EXPECT_EQ(claude.reason, "live");
        EXPECT_EQ(claude.usage->source, kDemoSource);
        ASSERT_TRUE(sources.openAIUsage(15).has_value());
        EXPECT_TRUE(sources.claudeLive());
        EXPECT_TRUE(sources.codexSignedIn());
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(port)));
}

TEST(DemoFolder, IsPrivateAndGoesWithEverythingInIt) {
    std::string error;
    fs::path path;
    {
        auto folder = DemoFolder::create(error);
        ASSERT_NE(folder, nullptr) << error;
        path = folder->path();
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::create_directories(path / ".config" / "nuvro-link");
        testing::writeFile(path / ".config" / "nuvro-link" / "settings.json", "{}");
    }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace nuvro::app
