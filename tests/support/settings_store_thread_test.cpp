/*
 * Two tests put a settings store under several threads. In the first, four readers poll three keys
 * while the test thread rewrites them, and they count reads that give a value no write stored. In
 * the second, two threads count up a key each in one store, and another store opened on the same
 * file shows what reached the disk. Both join their threads before the last checks, so the values
 * compared there are final.
 */
#include "support/settings_store.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nuvro::support {
namespace {

using testing::TempDir;

// Long texts make a torn copy likely to show if a read ever overlapped a write unguarded.
const std::string kTexts[] = {std::string(300, 'a'), std::string(500, 'b'), "plumo"};

TEST(SettingsStoreThreads, readersSeeWholeValuesWhileAWriterChangesThem) {
    TempDir dir;
    SettingsStore store(dir / "settings.json");
    // All three keys need a value before a reader starts, because a missing one counts as a bad
    // read.
    ASSERT_TRUE(store.setString(kEditionKey, kTexts[0]));
    ASSERT_TRUE(store.setNumber(kClaudeWeeklyAnchorKey, 0));
    ASSERT_TRUE(store.setBoolean(kShowClaudeKey, true));

    constexpr int kWrites = 40;
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            const std::set<std::string> texts(std::begin(kTexts), std::end(kTexts));
            // The body comes before the test of `done`, so a reader that starts after the last
            // write still checks once.
            do {
                const auto text = store.string(kEditionKey);
                const auto number = store.number(kClaudeWeeklyAnchorKey);
                const auto flag = store.boolean(kShowClaudeKey);
                // The three values may come from different rounds, so each is judged by itself:
                // the number must be a whole one from 0 to 39.
                const bool whole = text && texts.count(*text) == 1 && number && *number >= 0 &&
                                   *number < kWrites && *number == static_cast<int>(*number) &&
                                   flag.has_value();
                if (!whole) {
                    ++badReads;
                }
            } while (!done.load());
        });
    }
    for (int i = 0; i < kWrites; ++i) {
        store.setString(kEditionKey, kTexts[i % 3]);
        store.setNumber(kClaudeWeeklyAnchorKey, i);
        store.setBoolean(kShowClaudeKey, i % 2 == 0);
    }
    done = true;
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(store.number(kClaudeWeeklyAnchorKey), kWrites - 1);
}

TEST(SettingsStoreThreads, fileEndsWithTheLastValueOfEveryWriter) {
    TempDir dir;
    const auto file = dir / "settings.json";
    SettingsStore store(file);
    constexpr int kWrites = 40;
    auto writer = [&store](std::string_view key) {
        for (int i = 1; i <= kWrites; ++i) {
            store.setNumber(key, i);
        }
    };
    std::thread a(writer, kClaudeWeeklyAnchorKey);
    std::thread b(writer, "otherCounter");
    a.join();
    b.join();
    // A write that raced with another could leave an older snapshot on disk last.
    SettingsStore reopened(file);
    EXPECT_EQ(reopened.number(kClaudeWeeklyAnchorKey), kWrites);
    EXPECT_EQ(reopened.number("otherCounter"), kWrites);
}

}  // namespace
}  // namespace nuvro::support
