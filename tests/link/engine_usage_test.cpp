// Usage polling: the timer, refresh, fast status and what a poll publishes.
#include "link/engine_harness.h"
#include "model/wire.h"
#include "support/settings_store.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace nuvro::link {
namespace {

using testing::EngineHarness;
using testing::FakeClock;
using testing::ManualQueue;
using testing::RecordingListener;
using testing::StubSources;

// An engine on a manual clock with no device, for the usage queue alone.
struct UsageHarness {
    // Time stands still here until a test calls `advance`, so each timer poll is one the test
    // asked for.
    FakeClock clock{1'750'000'000.0, FakeClock::Mode::manual};
    ManualQueue main;
    RecordingListener listener;
    StubSources sources;
    std::unique_ptr<Engine> engine;

    // The engine gets a bare pointer to `settings`, so a test declares its store before the
    // harness: locals are destroyed in reverse order, and the engine is gone before the store is.
    explicit UsageHarness(support::SettingsStore* settings = nullptr) {
        EngineConfig config{clock, main, listener, sources};
        // With no port to find, no session opens and the tests see the effects of polling alone.
        config.discover = [] { return std::vector<std::string>{}; };
        config.log = [](const std::string&) {};
        config.settings = settings;
        engine = std::make_unique<Engine>(std::move(config));
    }
    ~UsageHarness() {
        // A poll held in `claudeUsage` returns only once the gate opens. Destroying the engine
        // joins the usage queue, so without this a test that ended early with the gate closed
        // would hang here.
        sources.setGate(false);
        engine.reset();
    }
};

TEST(EngineUsage, TimerPollsAtOnceAndEvery15Seconds) {
    UsageHarness h;
    h.engine->start();
    // The count rises as a call enters `claudeUsage`, so this proves that the poll has begun, not
    // that its snapshot is stored. Waiting before each `advance` keeps the polls at 0, 15 and 30 s
    // apart.
    h.sources.waitForClaudeCalls(1);
    h.clock.advance(15);
    h.sources.waitForClaudeCalls(2);
    h.clock.advance(15);
    h.sources.waitForClaudeCalls(3);
    h.engine.reset();  // joins the usage queue: the third poll has stored its snapshot
    // Drained before the lock is taken: the listener's methods lock the same non-recursive mutex.
    h.main.drain();
    std::lock_guard lock(h.listener.mutex_);
    ASSERT_EQ(h.listener.usages.size(), 3u);
    EXPECT_EQ(h.listener.usages[2].version, 3);
}

TEST(EngineUsage, RefreshDuringAPollRunsRightAfterItAndBumpsTheVersionByTwo) {
    UsageHarness h;
    h.sources.setGate(true);
    h.engine->start();
    h.sources.waitForClaudeCalls(1);  // the first timer poll is now blocked inside Claude
    // This has to return while the poll is still blocked, since the same thread opens the gate on
    // the next line.
    h.engine->refresh(true);
    h.sources.setGate(false);
    // The clock never moves in this test, so the second call can only come from the refresh, not
    // from the timer.
    h.sources.waitForClaudeCalls(2);
    h.engine.reset();  // joins the queue: the refresh poll has finished
    h.main.drain();
    std::lock_guard lock(h.listener.mutex_);
    ASSERT_EQ(h.listener.usages.size(), 2u);
    EXPECT_EQ(h.listener.usages[0].version, 1);
    EXPECT_EQ(h.listener.usages[1].version, 2);
    EXPECT_EQ(h.sources.renewals, 1);
}

TEST(EngineUsage, HiddenProvidersAreNotAskedButSessionsStillFlow) {
    testing::TempDir dir;
    support::SettingsStore settings(dir / "settings.json");
    settings.setBoolean("showClaude", false);
    settings.setBoolean("showOpenAI", false);
    UsageHarness h(&settings);
    model::ProviderUsage u;
    u.five.pct = 5;
    // Both sources have figures to give, so their absence from the snapshot comes from the
    // settings and not from a lack of data.
    h.sources.claude = u;
    h.sources.openai = u;
    h.sources.sessions = "wr";
    // The engine is never started and nothing waits afterwards: the checks rely on the poll being
    // complete when `poll` returns.
    h.engine->poll();
    h.main.drain();

    std::lock_guard lock(h.listener.mutex_);
    ASSERT_EQ(h.listener.usages.size(), 1u);
    EXPECT_FALSE(h.listener.usages[0].claude);
    EXPECT_FALSE(h.listener.usages[0].openai);
    EXPECT_EQ(h.listener.usages[0].sessions, "wr");
    EXPECT_EQ(h.listener.reasons[0], "");
    EXPECT_EQ(h.sources.claudeCalls, 0);
}

TEST(EngineUsage, AWindowWhoseResetPassedUnseenGoesOutAsZero) {
    UsageHarness h;
    const double now = h.clock.now();
    model::ProviderUsage claude;
    claude.five = {.pct = 70, .reset = now + 600};
    // Published as 0 %, with the old reset time kept in `resetPassed`; the five-hour window, still
    // 600 s from its reset, keeps its 70 %.
    claude.week = {.pct = 96, .reset = now - 60};  // held back past its reset
    model::ProviderUsage openai;
    openai.five = {.pct = 88, .reset = now - 1};
    openai.week = {.pct = 30, .reset = now + 86'400};
    h.sources.claude = claude;
    h.sources.openai = openai;
    h.engine->poll();
    h.main.drain();

    std::lock_guard lock(h.listener.mutex_);
    ASSERT_EQ(h.listener.usages.size(), 1u);
    const auto& published = h.listener.usages[0];
    ASSERT_TRUE(published.claude && published.openai);
    EXPECT_EQ(published.claude->week.pct, 0.0);
    EXPECT_EQ(published.claude->week.resetPassed, now - 60);
    // The expected line is built from a week with only a zero percentage, so the passed reset must
    // leave no trace in what the device is sent.
    EXPECT_EQ(model::usageLine(*published.claude, "claude"),
              model::usageLine({.five = claude.five, .week = {.pct = 0.0}}, "claude"));
    EXPECT_EQ(published.openai->five.pct, 0.0);
    EXPECT_EQ(published.openai->week, openai.week);
}

TEST(EngineUsage, ShowFlagStoredAsTextCountsAsShown) {
    testing::TempDir dir;
    support::SettingsStore settings(dir / "settings.json");
    // Only a stored boolean false hides a provider; the text "false" does not, so Claude is still
    // asked once.
    settings.setString("showClaude", "false");
    UsageHarness h(&settings);
    h.engine->poll();
    EXPECT_EQ(h.sources.claudeCalls, 1);
}

TEST(EngineUsage, FastStatusWithoutASessionLeavesARequestForTheFirstPass) {
    EngineHarness h;
    h.setPorts({});
    h.make().start();
    h.engine->setFastStat(true);
    h.runUntil(3);
    h.setPorts({"/dev/ttyACM0"});
    h.runUntil(10);

    const auto stats = h.device.timesOf(std::string(model::kStatRequestLine));
    ASSERT_GE(stats.size(), 2u);  // the queued one, then every 3 s while fast
    const auto opens = h.device.timesOf("open");
    ASSERT_EQ(opens.size(), 1u);
    // Only differences between clock readings are compared, so `kT0` need not be subtracted.
    EXPECT_LT(stats[0] - opens[0], 0.5);
    EXPECT_LT(stats[1] - stats[0], 3.5);
}

TEST(EngineUsage, StatusRequestsSlowDownTo20SecondsWithoutFastPolling) {
    EngineHarness h;
    h.make().start();
    h.runUntil(65);
    const auto stats = h.device.timesOf(std::string(model::kStatRequestLine));
    // Three gaps of just over 20 s fit into 65 s; a fifth request would not be due until past 80
    // s.
    ASSERT_EQ(stats.size(), 4u);  // after "hi", then past 20, 40 and 60 s
    EXPECT_GT(stats[1] - stats[0], 20);
    EXPECT_LT(stats[1] - stats[0], 20.5);
}

}  // namespace
}  // namespace nuvro::link
