/*
 * Tests TailCache, which remembers for each file what a backward search of its tail found and,
 * when asked again, reads as little as the change to the file allows. A table takes files through
 * each kind of change and checks the answer, the kind of search that gave it and, where it is
 * known, the bytes read. Then thousands of random appends are compared with freshSearch, which
 * remembers nothing. The last tests cover when a file is forgotten. Throughout, a kept answer must
 * equal what a search from scratch would give.
 */
#include "sources/openai/session_tail_cache.h"

#include "codex_test_support.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace nuvro::sources {
namespace {

namespace fs = std::filesystem;
using codex_test::appendText;
using codex_test::eventLine;
using codex_test::rateLimitLine;
using codex_test::setModified;
using testing::TempDir;

constexpr double kTime = 1'750'000'000;

// A line that is no lifecycle event and no rate-limit record, `length` (50 or more) bytes with
// its line feed.
std::string filler(std::size_t length) {
    const std::string head = R"({"type":"response_item","payload":{"text":")";
    const std::string tail = "\"}}\n";
    // Head and tail take 47 bytes, so filler(60) has 13 times `x`. The subtraction is unsigned: a
    // length under 47 would wrap to a huge count.
    return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

// Adds the line feed that eventLine leaves out; a case that ends with eventLine itself has an
// unfinished last line.
std::string event(const std::string& type) {
    return eventLine(type) + "\n";
}

std::uint64_t inodeOf(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

// What a search of the whole tail finds now, without any kept answer.
template <typename Value>
std::optional<Value> freshSearch(const fs::path& file, std::uint64_t tailBytes,
                                 typename TailCache<Value>::Match match) {
    // Takes the same match function and tail length as the cache, so a difference can only come
    // from what was kept.
    BackwardLineReader reader(file, tailBytes);
    return searchBackward(reader, match, nullptr).value;
}

bool same(const std::optional<LifecycleEvent>& a, const std::optional<LifecycleEvent>& b) {
    return a == b;
}

bool same(const std::optional<RateLimitRecord>& a, const std::optional<RateLimitRecord>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->timestamp == b->timestamp && a->rateLimits == b->rateLimits));
}

enum class Change {
    none,
    append,
    rewriteSameSize,
    // Differs from the change above only in the time step, 0.25 seconds, which a cache comparing
    // whole seconds would miss.
    rewriteSameSizeWithinTheSecond,
    // Size and time stay as they were, so the inode has to give the change away.
    replaceSameSizeAndTime,
    truncate
};
// How the second search was done: from memory, over the appended part, or over the whole tail
// again. `grown` also takes in the last old line if that was unfinished, since its new end can
// change what it says.
enum class Search { unchanged, grown, whole };

struct ChangeCase {
    const char* name;
    std::string before;
    Change change;
    std::string text;  // appended, or the new content
    // Small tails make growth push old lines out. With 300 filler bytes before the kept event and
    // a tail 608 bytes longer than that event, 400 appended bytes move the tail's start to byte
    // 392, past the event's start at 300, so the answer must fall away.
    std::uint64_t tailBytes;
    std::optional<LifecycleEvent> expected;
    Search search;
    std::optional<std::uint64_t> bytesRead;  // of the second search, when it is exact
};

TEST(TailCache, answersEachKindOfChangeAsAFreshSearchWould) {
    const std::string started = event("task_started");
    // The line is cut inside the type. With `completed` it becomes task_complete, with
    // `completedOtherwise` a type that is no lifecycle event.
    const std::string unfinished = R"({"type":"event_msg","payload":{"type":"task_comp)";
    const std::string completed = "lete\"}}\n";
    const std::string completedOtherwise = "rest\"}}\n";
    // A line as long as `started`, so a rewrite keeps the size.
    const std::string error = event("error");
    // The length of `error` cancels out: the whole has started.size() + 300 bytes, just like
    // started + filler(300).
    const std::string errorPadded = error + filler(300 + started.size() - error.size());
    // In the `garbage` case the line cannot be read as a whole. After 200 more bytes, the tail of
    // started.size() + 500 bytes begins right behind `garbage`, and what remains of the line is a
    // readable event. A line once found to be no event therefore needs another look when the
    // tail's start moves into it.
    const ChangeCase cases[] = {
        {"unchanged: nothing read", started + filler(300), Change::none, "", 10'000,
         LifecycleEvent::started, Search::unchanged, 0},
        {"grown with a new event: only the appended bytes are read", started + filler(300),
         Change::append, filler(200) + event("task_complete"), 10'000, LifecycleEvent::complete,
         Search::grown, 200 + event("task_complete").size()},
        {"grown without an event: the kept event stands", started + filler(300), Change::append,
         filler(200) + event("agent_message"), 10'000, LifecycleEvent::started, Search::grown,
         200 + event("agent_message").size()},
        {"kept event pushed out of the tail by growth", filler(300) + started + filler(300),
         Change::append, filler(400), 600 + started.size() + 8, std::nullopt, Search::whole,
         std::nullopt},
        {"kept event cut by the tail's new start",
         event("error") + filler(1000) + started + filler(100), Change::append, filler(200),
         started.size() + 250, std::nullopt, Search::whole, std::nullopt},
        {"more appended than the tail holds", started + filler(300), Change::append,
         filler(900) + error, 600, LifecycleEvent::error, Search::whole, std::nullopt},
        {"nothing kept, grown, the tail now begins inside a line", filler(500) + filler(500),
         Change::append, filler(100), 700, std::nullopt, Search::grown, std::nullopt},
        {"a piece cut from an unreadable line is an event of its own",
         filler(200) + "garbage" + started + filler(300), Change::append, filler(200),
         started.size() + 300 + 200, LifecycleEvent::started, Search::grown, std::nullopt},
        {"partial last line completed later", started + unfinished, Change::append, completed,
         10'000, LifecycleEvent::complete, Search::grown, unfinished.size() + completed.size()},
        {"partial last line completed as something else", started + unfinished, Change::append,
         completedOtherwise, 10'000, LifecycleEvent::started, Search::grown,
         unfinished.size() + completedOtherwise.size()},
        {"kept answer on the unfinished last line, which then grows into no event",
         started + eventLine("error"), Change::append, ",\"more\":1}\n", 10'000,
         LifecycleEvent::started, Search::whole, std::nullopt},
        {"same size, new time: rewritten in place", started + filler(300), Change::rewriteSameSize,
         errorPadded, 10'000, LifecycleEvent::error, Search::whole, std::nullopt},
        {"same size, a quarter second later: rewritten in place", started + filler(300),
         Change::rewriteSameSizeWithinTheSecond, errorPadded, 10'000, LifecycleEvent::error,
         Search::whole, std::nullopt},
        {"another file under the name, same size and time", started + filler(300),
         Change::replaceSameSizeAndTime, errorPadded, 10'000, LifecycleEvent::error, Search::whole,
         std::nullopt},
        {"truncated", started + filler(300) + event("task_complete"), Change::truncate,
         started + filler(100), 10'000, LifecycleEvent::started, Search::whole, std::nullopt},
    };
    TempDir dir;
    int index = 0;
    for (const auto& c : cases) {
        const fs::path file = dir / ("rollout-" + std::to_string(index++) + ".jsonl");
        testing::writeFile(file, c.before);
        setModified(file, kTime);
        TailCache<LifecycleEvent> cache(lifecycleEventOf, c.tailBytes);
        // Fills the cache; the counters are first noted after this search, so its cost does not
        // count.
        cache.find(file);

        switch (c.change) {
            case Change::none:
                break;
            case Change::append:
                appendText(file, c.text);
                break;
            case Change::rewriteSameSize:
            case Change::rewriteSameSizeWithinTheSecond:
                ASSERT_EQ(c.text.size(), c.before.size()) << c.name;
                testing::writeFile(file, c.text);
                setModified(file, kTime + (c.change == Change::rewriteSameSize ? 1 : 0.25));
                break;
            case Change::replaceSameSizeAndTime: {
                ASSERT_EQ(c.text.size(), c.before.size()) << c.name;
                const fs::path other = dir / "replacement";
                testing::writeFile(other, c.text);
                setModified(other, kTime);
                const std::uint64_t oldInode = inodeOf(file);
                // Both files exist until the rename, so the new one cannot have been given the old
                // one's inode number; the assertion below makes sure.
                fs::rename(other, file);
                ASSERT_NE(inodeOf(file), oldInode) << c.name;
                break;
            }
            case Change::truncate:
                testing::writeFile(file, c.text);
                break;
        }
        const auto before = cache.counters();
        const auto found = cache.find(file);
        const auto after = cache.counters();

        EXPECT_EQ(found, c.expected) << c.name;
        EXPECT_EQ(found, freshSearch<LifecycleEvent>(file, c.tailBytes, lifecycleEventOf))
            << c.name;
        EXPECT_EQ(after.unchanged - before.unchanged, c.search == Search::unchanged ? 1u : 0u)
            << c.name;
        EXPECT_EQ(after.grown - before.grown, c.search == Search::grown ? 1u : 0u) << c.name;
        EXPECT_EQ(after.whole - before.whole, c.search == Search::whole ? 1u : 0u) << c.name;
        if (c.bytesRead) {
            EXPECT_EQ(after.bytesRead - before.bytesRead, *c.bytesRead) << c.name;
        }
        // Asked again without a change, the answer stays and nothing is read.
        EXPECT_EQ(cache.find(file), c.expected) << c.name;
        EXPECT_EQ(cache.counters().bytesRead, after.bytesRead) << c.name;
    }
}

// Appends in pieces of any length (lines finished later, tails that begin inside lines, events
// whose only readable part is a line's end) must never make the kept answer differ from a
// fresh search.
template <typename Value>
void checkAgainstFreshSearches(typename TailCache<Value>::Match match,
                               const std::vector<std::string>& lines) {
    TempDir dir;
    std::mt19937 random(11);
    // A tail of 64 bytes can lie inside a single line; 2^20 is more than the 400 * 250 = 100,000
    // bytes that can be appended, so nothing ever leaves that tail.
    for (const std::uint64_t tailBytes : {64u, 300u, 1500u, 1u << 20}) {
        const fs::path file = dir / ("rollout-" + std::to_string(tailBytes) + ".jsonl");
        testing::writeFile(file, "");
        TailCache<Value> cache(match, tailBytes);
        std::string pending;
        for (int step = 0; step < 400; ++step) {
            // Keeps at least 400 bytes ready, so a cut of up to 250 always gets its full length.
            while (pending.size() < 400) {
                pending +=
                    lines[std::uniform_int_distribution<std::size_t>(0, lines.size() - 1)(random)];
                pending += '\n';
            }
            // At least 1, so the file grows at each step. Most cuts are longer than the smallest
            // tail of 64 bytes, which is why more than 300 of the 400 searches are expected to be
            // `grown` only for tails of 1,500 bytes and up.
            const auto cut = std::uniform_int_distribution<std::size_t>(1, 250)(random);
            appendText(file, pending.substr(0, cut));
            pending.erase(0, cut);
            const auto kept = cache.find(file);
            ASSERT_TRUE(same(kept, freshSearch<Value>(file, tailBytes, match)))
                << "tail " << tailBytes << ", step " << step;
        }
        // Where the appends are small against the tail, most searches read only them.
        EXPECT_GT(cache.counters().grown, tailBytes >= 1500 ? 300u : 0u) << "tail " << tailBytes;
    }
}

TEST(TailCache, keptLifecycleEventMatchesAFreshSearchAfterAnyAppend) {
    // The filler lines lose their line feed, which checkAgainstFreshSearches adds again. The `x`
    // spoils its line only until a tail begins right behind it; the rest is then an event.
    checkAgainstFreshSearches<LifecycleEvent>(
        lifecycleEventOf,
        {eventLine("task_started"), eventLine("task_complete"), eventLine("error"),
         eventLine("turn_aborted"), eventLine("agent_message"), filler(60).substr(0, 59),
         filler(120).substr(0, 119), "x" + eventLine("task_started"),
         R"({"type":"event_msg","payload":{"type":"task\u005fcomplete"}})"});
}

TEST(TailCache, keptRateLimitRecordMatchesAFreshSearchAfterAnyAppend) {
    // The `[` makes the last line unreadable until a tail begins right behind it. The record with
    // another limit_id is there to be passed over.
    checkAgainstFreshSearches<RateLimitRecord>(
        rateLimitRecordOf,
        {rateLimitLine("2025-06-15T10:00:01Z", 10), rateLimitLine("2025-06-15T10:00:02Z", 20),
         rateLimitLine("2025-06-15T10:00:03Z", 30, {{"limit_id", "codex_other_model"}}),
         eventLine("task_started"), filler(60).substr(0, 59), filler(150).substr(0, 149),
         "[" + rateLimitLine("2025-06-15T10:00:04Z", 40)});
}

TEST(TailCache, keepsOnlyTheFilesOfTheLastRound) {
    TempDir dir;
    const fs::path a = dir / "rollout-a.jsonl";
    const fs::path b = dir / "rollout-b.jsonl";
    testing::writeFile(a, event("task_started"));
    testing::writeFile(b, event("error"));
    TailCache<LifecycleEvent> cache(lifecycleEventOf, kActivityTailBytes);
    cache.find(a);
    cache.find(b);
    // Both files were asked for since the cache began, so both stay. The call also starts a new
    // round: the next one keeps only what was asked for after this point.
    cache.forgetUnused();
    EXPECT_EQ(cache.size(), 2u);

    cache.find(b);
    cache.forgetUnused();
    EXPECT_EQ(cache.size(), 1u);

    // a was forgotten: it is read again; b stays kept.
    const auto before = cache.counters();
    EXPECT_EQ(cache.find(a), LifecycleEvent::started);
    EXPECT_EQ(cache.find(b), LifecycleEvent::error);
    EXPECT_EQ(cache.counters().whole - before.whole, 1u);
    EXPECT_EQ(cache.counters().unchanged - before.unchanged, 1u);
}

TEST(TailCache, goneOrUnreadableFilesGiveNothingAndAreForgotten) {
    TempDir dir;
    const fs::path file = dir / "rollout-a.jsonl";
    testing::writeFile(file, event("task_started"));
    TailCache<LifecycleEvent> cache(lifecycleEventOf, kActivityTailBytes);
    EXPECT_EQ(cache.find(file), LifecycleEvent::started);
    fs::remove(file);
    // Asking for a missing file drops its entry at once, without waiting for forgetUnused().
    EXPECT_EQ(cache.find(file), std::nullopt);
    EXPECT_EQ(cache.size(), 0u);
    fs::create_directory(file);
    EXPECT_EQ(cache.find(file), std::nullopt) << "a folder is not a log";
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace nuvro::sources
