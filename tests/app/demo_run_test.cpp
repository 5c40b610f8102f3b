// The demo's device and figures for real: the simulated device on its thread, reached through its
// port as the engine reaches it, and gone with its port when the demo ends.
#include "app/demo/demo_run.h"

#include "app/demo/demo_scenario.h"
#include "model/device.h"
#include "model/receive.h"
#include "model/wire.h"
#include "support/clock.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// A demo that was killed leaves its folder behind; a later start removes such folders, and only
// those: ours by name and owner, quiet for a day, and not held by a live run.
TEST(DemoFolder, AStartRemovesOnlyTheFoldersOfRunsThatDied) {
    testing::TempDir base;
    const double now = 1'750'000'000;
    const auto age = [&](const fs::path& folder, double seconds) {
        const timespec when{static_cast<time_t>(now - seconds), 0};
        const timespec times[2] = {when, when};
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        ::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    const auto made = [&](const std::string& name, double seconds) {
        const fs::path folder = base / name;
        fs::create_directories(folder / ".local/state/nuvro-link");
        testing::writeFile(folder / ".local/state/nuvro-link/NUVRO-Link.log", "log");
        testing::writeFile(folder / "demo.lock", "");
        age(folder, seconds);
        return folder;
    };
    const fs::path dead = made("nuvro-link-demo-aaaaaa", 2 * 86'400);
    const fs::path young = made("nuvro-link-demo-bbbbbb", 3600);
    const fs::path otherName = made("nuvro-link-demo-x", 2 * 86'400);
    const fs::path notOurs = made("something-else-cccccc", 2 * 86'400);
    // Old, but its log was written an hour ago: a run that lasts.
    const fs::path busy = made("nuvro-link-demo-dddddd", 2 * 86'400);
    const timespec recent[2] = {{static_cast<time_t>(now - 3600), 0},
                                {static_cast<time_t>(now - 3600), 0}};
    ::utimensat(AT_FDCWD, (busy / ".local/state/nuvro-link/NUVRO-Link.log").c_str(), recent, 0);
    // Quiet for days, but its run is alive and holds the lock.
    const fs::path live = made("nuvro-link-demo-eeeeee", 2 * 86'400);
    const int held = ::open((live / "demo.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // A link named like a demo folder is never followed into what it points at.
    const fs::path target = made("target", 2 * 86'400);
    fs::create_directory_symlink(target, base / "nuvro-link-demo-ffffff");
    std::optional<fs::path> foreign;
    if (::geteuid() == 0) {
        foreign = made("nuvro-link-demo-gggggg", 2 * 86'400);
        ASSERT_EQ(::chown(foreign->c_str(), 65534, 65534), 0);
    }

    const auto removed = DemoFolder::removeDead(base.path(), now);

    EXPECT_EQ(removed, std::vector<fs::path>{dead});
    EXPECT_FALSE(fs::exists(dead));
    for (const fs::path& kept : {young, otherName, notOurs, busy, live, target}) {
        EXPECT_TRUE(fs::exists(kept / "demo.lock")) << kept;
    }
    EXPECT_TRUE(fs::is_symlink(base / "nuvro-link-demo-ffffff"));
    if (foreign) {
        EXPECT_TRUE(fs::exists(*foreign));
    }
    ::close(held);
}

TEST(DemoFolder, ALiveRunHoldsItsLockUntilItGoes) {
    testing::TempDir base;
    std::string error;
    auto folder = DemoFolder::create(error, base.path());
    ASSERT_NE(folder, nullptr) << error;
    const fs::path path = folder->path();
    const int fd = ::open((path / "demo.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0) << "the run's lock is not held";
    ::close(fd);
    // However old it looks, a live run's folder stays.
    EXPECT_TRUE(DemoFolder::removeDead(base.path(), 4e9).empty());
    folder.reset();
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace nuvro::app
