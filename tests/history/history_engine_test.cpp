// The store behind the engine's hook: a broken history costs one log line and never a figure.
#include "history/history_store.h"
#include "history_testing.h"
#include "link/engine.h"
#include "link/engine_harness.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace nuvro::history {
namespace {

// Wires a real store into the engine's recordUsage hook and polls five times over a file that is
// not a database. The first recording meets the damage, moves the file aside and goes on in a new
// one, so later polls add no log lines. The listener and the new file are then both checked for
// all five polls.
TEST(HistoryThroughTheEngine, ACorruptFileCostsOneLineWhileEveryPollIsPublishedAndKept) {
    nuvro::testing::TempDir dir;
    const auto file = dir / "state/nuvro-link/history.sqlite3";
    nuvro::testing::writeFile(file, "SQLite format 3 but not really, just garbage bytes");
    testing::Log log;
    HistoryStore store(StoreConfig{.file = file, .log = log.sink()});

    nuvro::testing::FakeClock clock{1'750'000'000.0, nuvro::testing::FakeClock::Mode::manual};
    nuvro::testing::ManualQueue main;
    nuvro::testing::RecordingListener listener;
    nuvro::testing::StubSources sources;
    link::EngineConfig config{clock, main, listener, sources};
    config.discover = [] { return std::vector<std::string>{}; };
    config.log = [](const std::string&) {};
    config.usageInterval = 0;
    // The hook holds the store by reference, so the store is declared before the engine and is
    // destroyed after it.
    config.recordUsage = [&store](const model::UsageSnapshot& usage, double now) {
        store.record(usage, now);
    };
    link::Engine engine(std::move(config));
    for (int i = 0; i < 5; ++i) {
        sources.claude = testing::snapshot(10 + i, 3, clock.now()).claude;
        engine.poll();
        clock.advance(15);
    }
    // The queue is run by hand, so what the listener received is complete only after this drain.
    main.drain();

    {
        std::lock_guard lock(listener.mutex_);
        ASSERT_EQ(listener.usages.size(), 5u);
        // The last poll has i = 4, which gives 10 + 4 = 14.
        EXPECT_EQ(listener.usages.back().claude->five.pct, 14);
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("moved it to history.sqlite3.corrupt-"), std::string::npos)
        << log.lines()[0];
    EXPECT_EQ(testing::allRows(file).size(), 6u);  // five 5-hour figures and the one week
}

}  // namespace
}  // namespace nuvro::history
