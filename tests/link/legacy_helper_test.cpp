// Parking and restoring the old helper, with a fake service tool that records its calls.
#include "link/legacy_helper.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace nuvro::link {
namespace {

// Each test gets its own folder, tool and log. The callbacks in the config hold this fixture's
// address, so a fixture must stay where it was built and outlive the helper.
struct HelperFixture {
    testing::TempDir dir;
    std::vector<std::string> log;
    LegacyHelperConfig config;

    explicit HelperFixture(ServiceManager manager) {
        // Each run appends its arguments as one line to "calls" beside the script, so both the
        // commands and their order can be compared.
        testing::writeScript(dir / "tool", "echo \"$@\" >> \"$(dirname \"$0\")/calls\"\n");
        config.manager = manager;
        config.label = "app.nuvro.helper";
        config.agentFile = dir / "agents" / "app.nuvro.helper.plist";
        config.parkedFile = dir / "link" / "legacy-app.nuvro.helper.plist";
        config.tool = (dir / "tool").string();
        config.userId = 501;
        config.log = [this](const std::string& line) { log.push_back(line); };
        config.ensureParkingFolder = [this] { std::filesystem::create_directories(dir / "link"); };
    }
    std::string calls() { return testing::readFile(dir / "calls"); }
};

struct ManagerCase {
    ServiceManager manager;
    const char* parkCalls;
    const char* restoreCalls;
};

// launchd names its target by user id, hence the 501 from the fixture, while systemd is addressed
// with --user. The agent's path is known only once the temporary folder exists, so the table holds
// a mark for it.
const ManagerCase kManagers[] = {
    {ServiceManager::launchd, "bootout gui/501/app.nuvro.helper\n",
     "bootstrap gui/501 {agent}\nkickstart -k gui/501/app.nuvro.helper\n"},
    {ServiceManager::systemd, "--user stop app.nuvro.helper.service\n",
     "--user daemon-reload\n--user start app.nuvro.helper.service\n"},
};

std::string withAgent(std::string text, const std::filesystem::path& agent) {
    const auto at = text.find("{agent}");
    // The systemd text has no mark and comes back unchanged. The 7 below is the length of
    // "{agent}".
    if (at != std::string::npos) {
        text.replace(at, 7, agent.string());
    }
    return text;
}

TEST(LegacyHelper, ParksThenRestores) {
    for (const auto& m : kManagers) {
        HelperFixture f(m.manager);
        testing::writeFile(f.config.agentFile, "agent v2");
        testing::writeFile(f.config.parkedFile, "agent v1");  // from an earlier park
        LegacyHelper helper(f.config);

        EXPECT_TRUE(helper.park());
        EXPECT_EQ(f.calls(), m.parkCalls);
        EXPECT_FALSE(std::filesystem::exists(f.config.agentFile));
        EXPECT_EQ(testing::readFile(f.config.parkedFile), "agent v2");
        EXPECT_TRUE(helper.parked());
        EXPECT_EQ(f.log.back(), "parked the old NUVRO Link helper (kept at " +
                                    f.config.parkedFile.string() + "); the app talks to NUVRO now");

        // The tool appends, so the park's calls must go before the restore's can be compared
        // alone.
        std::filesystem::remove(f.dir / "calls");
        helper.restore();
        EXPECT_EQ(f.calls(), withAgent(m.restoreCalls, f.config.agentFile));
        EXPECT_EQ(testing::readFile(f.config.agentFile), "agent v2");
        EXPECT_FALSE(helper.parked());
        EXPECT_EQ(f.log.back(), "restored the old NUVRO Link helper");
    }
}

// With no agent file the service tool must not run at all, neither for a park nor for the restore
// after it.
TEST(LegacyHelper, NoAgentFileMeansNothingRunsAndNothingIsLogged) {
    for (const auto& m : kManagers) {
        HelperFixture f(m.manager);
        LegacyHelper helper(f.config);
        EXPECT_FALSE(helper.park());
        EXPECT_EQ(f.calls(), "");
        EXPECT_TRUE(f.log.empty());
        helper.restore();  // nothing parked either
        EXPECT_EQ(f.calls(), "");
        EXPECT_TRUE(f.log.empty());
    }
}

// With both files present, restore must give up before it moves a file or calls the tool. The size
// check makes sure that a reason follows the fixed words in the log.
TEST(LegacyHelper, RestoreNeverReplacesAnAgentFileThatCameBack) {
    for (const auto& m : kManagers) {
        HelperFixture f(m.manager);
        testing::writeFile(f.config.agentFile, "reinstalled");
        testing::writeFile(f.config.parkedFile, "parked");
        LegacyHelper helper(f.config);
        helper.restore();
        EXPECT_EQ(testing::readFile(f.config.agentFile), "reinstalled");
        EXPECT_EQ(testing::readFile(f.config.parkedFile), "parked");
        EXPECT_EQ(f.calls(), "");
        ASSERT_EQ(f.log.size(), 1u);
        EXPECT_TRUE(f.log[0].starts_with("could not restore the old helper: ")) << f.log[0];
        EXPECT_GT(f.log[0].size(), std::string("could not restore the old helper: ").size());
    }
}

TEST(LegacyHelper, ParkFailureIsLoggedAndLeavesTheAgentFile) {
    HelperFixture f(ServiceManager::systemd);
    testing::writeFile(f.config.agentFile, "agent");
    f.config.parkedFile = f.dir / "missing-folder" / "parked";
    // The target's folder does not exist and no callback is set to make it, so the move has to
    // fail. Both settings are changed before the helper is built from the config.
    f.config.ensureParkingFolder = nullptr;
    LegacyHelper helper(f.config);
    EXPECT_FALSE(helper.park());
    EXPECT_TRUE(std::filesystem::exists(f.config.agentFile));
    ASSERT_FALSE(f.log.empty());
    EXPECT_TRUE(f.log.back().starts_with("could not park the old NUVRO Link helper: "));
}

}  // namespace
}  // namespace nuvro::link
