/*
 * Tests the functions that read the end of a Codex session log and make sense of what they find.
 * Tables of small files come with the result each must give; larger generated files show how far
 * back a search reaches and how much it reads. readTailLines, checked first, is then the measure
 * for BackwardLineReader. The other tests ask a log for its last rate-limit record or its activity
 * letter, and finally turn such a record into usage windows. Asking about a missing file gives an
 * empty or idle answer, not an error.
 */
#include "sources/openai/session_logs.h"

#include "codex_test_support.h"
#include "model/utf8.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace nuvro::sources {
namespace {

using codex_test::eventLine;
using codex_test::rateLimitLine;
using nlohmann::json;
using testing::TempDir;
using Lines = std::vector<std::string>;

TEST(ReadTailLines, splitsTheLastBytesAtLineFeeds) {
    const struct {
        const char* name;
        std::string content;
        // How much of the file's end is read; more than the file holds means all of it. In
        // `abc\ndef`, 7 bytes, a tail of 5 starts at offset 2 and gives `c` and `def`; a tail of 4
        // starts on the line feed itself, so the first line is empty.
        std::uint64_t bytes;
        Lines expected;
    } cases[] = {
        {"whole file, final line feed gives an empty last line", "a\nbc\n", 100, {"a", "bc", ""}},
        {"no final line feed", "a\nbc", 100, {"a", "bc"}},
        {"tail starts mid-line: partial first line", "abc\ndef", 5, {"c", "def"}},
        {"tail starts on a line feed", "abc\ndef", 4, {"", "def"}},
        {"empty file is one empty line", "", 100, {""}},
        {"ill-formed bytes replaced", "ok\n\xff\xfe\n", 100, {"ok", "\uFFFD\uFFFD", ""}},
        {"tail cuts a two-byte character", "x\xc3\xa9y", 2, {"\uFFFDy"}},
        {"zero bytes", "abc", 0, {""}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        testing::writeFile(dir / "log", c.content);
        EXPECT_EQ(readTailLines(dir / "log", c.bytes), c.expected) << c.name;
    }
    // A missing file gives no lines at all, while an empty file gives one empty line, so the two
    // can be told apart.
    EXPECT_TRUE(readTailLines(dir / "missing", 100).empty());
    EXPECT_TRUE(readTailLines(dir.path(), 100).empty()) << "a folder is not a log";
}

// The backward reader must give exactly readTailLines' lines, last first, whatever the block
// size, the tail length and the line lengths.
TEST(BackwardLineReader, givesTheTailLinesInReverseForAnyBlockSize) {
    TempDir dir;
    std::mt19937 random(7);
    // Bytes are drawn singly, so the two halves of the two-byte character often stand alone and
    // leave ill-formed text. Line feeds are two of the nine bytes, which makes short and empty
    // lines common.
    const std::string alphabet = "ab\n\n\xc3\xa9\xff{}";
    for (int round = 0; round < 60; ++round) {
        std::string content;
        const int length = std::uniform_int_distribution<int>(0, 3000)(random);
        for (int i = 0; i < length; ++i) {
            content += alphabet[std::uniform_int_distribution<std::size_t>(
                0, alphabet.size() - 1)(random)];
        }
        if (round % 5 == 0) {
            content += std::string(2500, 'L');  // one line longer than several blocks
        }
        testing::writeFile(dir / "log", content);
        const std::uint64_t tail = std::uniform_int_distribution<std::uint64_t>(0, 4000)(random);
        const Lines expected = readTailLines(dir / "log", tail);
        // A block of 1 cuts through every longer line and character; 65,536 is more than the
        // largest content, so one block can hold it all.
        for (const std::size_t block : {1u, 3u, 64u, 1000u, 65536u}) {
            BackwardLineReader reader(dir / "log", tail, block);
            Lines got;
            // An empty line is still a value; only an absent one, once the tail is used up, ends
            // the loop.
            while (const auto line = reader.previousLine()) {
                // The reader gives raw bytes and readTailLines repaired ones. Only the copy is
                // repaired, because U+FFFD takes three bytes and would spoil the comparison with
                // the file's own bytes below.
                got.push_back(model::repairUTF8(*line));
                // Each line is told with where it begins in the file.
                ASSERT_EQ(std::string_view(content).substr(reader.lineStart(), line->size()), *line)
                    << "round " << round << ", block " << block;
            }
            std::reverse(got.begin(), got.end());
            ASSERT_EQ(got, expected) << "round " << round << ", block " << block;
            // No byte is read twice, however small the block, and none from before the tail.
            EXPECT_EQ(reader.bytesRead(), std::min<std::uint64_t>(tail, content.size()));
        }
    }
}

struct RecordCase {
    const char* name;
    Lines lines;
    // An empty text is not the same as absent: it stands for a record that was found but has no
    // timestamp.
    std::optional<std::string> timestamp;  // of the record found; absent: none found
    double fivePct = 0;
};

TEST(LastRateLimitRecord, takesTheQualifyingLineNearestTheEnd) {
    // The first case puts 10:00:03 ahead of 10:00:01 in the file and expects the latter: place in
    // the file decides, not the timestamp. Several others put a line that must not qualify after a
    // good record, so a search that accepted it, or gave up at it, would fail.
    const RecordCase cases[] = {
        {"nearest the end wins",
         {rateLimitLine("2025-06-15T10:00:03Z", 30), rateLimitLine("2025-06-15T10:00:01Z", 10),
          eventLine("task_complete")},
         "2025-06-15T10:00:01Z",
         10},
        {"key only inside a text value is passed over",
         {rateLimitLine("2025-06-15T10:00:01Z", 10),
          R"({"timestamp":"2025-06-15T10:00:09Z",)"
          R"("payload":{"type":"message","text":"rate_limits"}})",
          R"({"payload":{"note":"\"rate_limits\" explained"}})"},
         "2025-06-15T10:00:01Z",
         10},
        {"another limit's record is passed over",
         {rateLimitLine("2025-06-15T10:00:01Z", 10, {{"limit_id", "codex"}}),
          rateLimitLine("2025-06-15T10:00:02Z", 99, {{"limit_id", "codex_other_model"}})},
         "2025-06-15T10:00:01Z",
         10},
        {"a record without limit_id counts",
         {rateLimitLine("2025-06-15T10:00:01Z", 10, {{"limit_id", "gpt-x"}}),
          rateLimitLine("2025-06-15T10:00:02Z", 20)},
         "2025-06-15T10:00:02Z",
         20},
        {"a limit_id that is not a text counts",
         {rateLimitLine("2025-06-15T10:00:02Z", 20, {{"limit_id", 5}})},
         "2025-06-15T10:00:02Z",
         20},
        {"rate_limits not an object",
         {rateLimitLine("2025-06-15T10:00:01Z", 10),
          R"({"timestamp":"2025-06-15T10:00:02Z","payload":{"rate_limits":null}})"},
         "2025-06-15T10:00:01Z",
         10},
        {"rate_limits outside payload",
         {rateLimitLine("2025-06-15T10:00:01Z", 10),
          R"({"timestamp":"2025-06-15T10:00:02Z","rate_limits":{"primary":{}}})"},
         "2025-06-15T10:00:01Z",
         10},
        {"unparseable line passed over",
         {rateLimitLine("2025-06-15T10:00:01Z", 10), R"({"payload":{"rate_limits":{})"},
         "2025-06-15T10:00:01Z",
         10},
        {"ill-formed bytes in a text do not hide the record",
         {R"({"timestamp":"2025-06-15T10:00:04Z","payload":{"note":")"
          "\xff"
          R"(","rate_limits":{"primary":{"used_percent":4}}}})"},
         "2025-06-15T10:00:04Z",
         4},
        {"record without timestamp has an empty one", {rateLimitLine("", 7)}, "", 7},
        // Copying a value this deep would overflow the stack on every start.
        {"a record nested far too deep is passed over",
         {rateLimitLine("2025-06-15T10:00:01Z", 10),
          R"({"timestamp":"2025-06-15T10:00:09Z","payload":{"rate_limits":{"primary":)" +
              std::string(400'000, '[') + std::string(400'000, ']') + "}}}"},
         "2025-06-15T10:00:01Z",
         10},
        {"no record at all", {eventLine("task_started"), eventLine("task_complete")}, std::nullopt},
    };
    TempDir dir;
    for (const auto& c : cases) {
        codex_test::writeLog(dir / "rollout-a.jsonl", c.lines, 1'750'000'000);
        const auto record = lastRateLimitRecord(dir / "rollout-a.jsonl");
        ASSERT_EQ(record.has_value(), c.timestamp.has_value()) << c.name;
        if (!record) {
            continue;
        }
        EXPECT_EQ(record->timestamp, *c.timestamp) << c.name;
        // `[]` on a constant json value needs the key to exist, so each case that finds a record
        // must hold primary.used_percent.
        EXPECT_EQ(record->rateLimits["primary"]["used_percent"], c.fivePct) << c.name;
    }
}

TEST(LastRateLimitRecord, searchesOnlyTheTailOfALargeFile) {
    TempDir dir;
    // A record that is the whole first line, then padding to exactly 3,000,001 bytes: the tail
    // begins one byte into the record, so the record cannot be read.
    const std::string record = rateLimitLine("2025-06-15T10:00:01Z", 10);
    std::string content = record + "\n";
    const std::string pad = eventLine("token_count") + "\n";
    // Ends with at most 3,000,000 bytes, so the count of spaces below cannot go under zero and
    // wrap around.
    while (content.size() + pad.size() < 3'000'001) {
        content += pad;
    }
    content += std::string(3'000'001 - content.size() - 1, ' ') + "\n";
    ASSERT_EQ(content.size(), 3'000'001u);
    testing::writeFile(dir / "rollout-big.jsonl", content);
    EXPECT_FALSE(lastRateLimitRecord(dir / "rollout-big.jsonl"));

    // One byte shorter, the same record is the tail's first whole line and is found.
    testing::writeFile(dir / "rollout-big.jsonl", content.substr(0, content.size() - 1));
    EXPECT_TRUE(lastRateLimitRecord(dir / "rollout-big.jsonl"));
}

TEST(LastRateLimitRecord, readsLittleMoreThanTheDistanceToTheRecord) {
    TempDir dir;
    const std::string earlier = rateLimitLine("2025-06-15T10:00:01Z", 10) + "\n";
    std::string content;
    // Each of these lines would qualify too, so the search has every reason to stop at the last
    // record and none to read this part.
    while (content.size() < 2'000'000) {
        content += earlier;
    }
    const std::string last = rateLimitLine("2025-06-15T10:00:02Z", 20) + "\n";
    const std::string after = eventLine("task_complete") + "\n" + eventLine("agent_message") + "\n";
    content += last + after;
    testing::writeFile(dir / "rollout-a.jsonl", content);

    TailScanCost cost;
    const auto record = lastRateLimitRecord(dir / "rollout-a.jsonl", kRateLimitTailBytes, &cost);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->timestamp, "2025-06-15T10:00:02Z");
    // The lines after the record have to be read to get to it; beyond that, at most one block more
    // is allowed.
    EXPECT_GE(cost.bytesRead, last.size() + after.size());
    EXPECT_LE(cost.bytesRead, last.size() + after.size() + BackwardLineReader::kDefaultBlockBytes);
    EXPECT_EQ(cost.linesParsed, 1u);
}

TEST(ActivityLetter, followsTheLastLifecycleEventAndTheFileAge) {
    const struct {
        const char* name;
        Lines lines;
        // In seconds, and given by the test; the time set on the file is the same in each case.
        // The limit after a completion excludes its own value: 599 is still `t`, 600 is idle. For
        // a started task 119.9 is `w` and 180 idle.
        double age;
        // `i` is the answer when nothing else applies: an aborted turn, a log without lifecycle
        // events, a missing file and an event that is too old all end there.
        char letter;
    } cases[] = {
        {"started a minute ago: working", {eventLine("task_started")}, 60, 'w'},
        {"started three minutes ago: idle", {eventLine("task_started")}, 180, 'i'},
        {"started just under two minutes ago", {eventLine("task_started")}, 119.9, 'w'},
        {"completed recently", {eventLine("task_started"), eventLine("task_complete")}, 599, 't'},
        {"completed ten minutes ago: idle", {eventLine("task_complete")}, 600, 'i'},
        {"error recently", {eventLine("error")}, 100, 'e'},
        {"error long ago", {eventLine("error")}, 1200, 'i'},
        {"aborted at any age", {eventLine("task_started"), eventLine("turn_aborted")}, 5, 'i'},
        {"other events are walked past",
         {eventLine("task_started"), rateLimitLine("2025-06-15T10:00:01Z", 1),
          eventLine("agent_message")},
         30,
         'w'},
        {"no lifecycle event", {eventLine("agent_message")}, 30, 'i'},
        {"type spelled with an escape",
         {R"({"type":"event_msg","payload":{"type":"task\u005fstarted"}})"},
         30,
         'w'},
        {"a lifecycle word outside event_msg lines is not an event",
         {eventLine("task_complete"),
          R"({"type":"response_item","payload":{"type":"task_started"}})"},
         30,
         't'},
    };
    TempDir dir;
    for (const auto& c : cases) {
        codex_test::writeLog(dir / "rollout-a.jsonl", c.lines, 1'750'000'000);
        EXPECT_EQ(activityLetter(dir / "rollout-a.jsonl", c.age), c.letter) << c.name;
    }
    EXPECT_EQ(activityLetter(dir / "missing.jsonl", 1), 'i');
}

TEST(UsageFromRateLimits, fillsWindowsFromPrimaryAndSecondary) {
    const json record = json::parse(
        R"({"primary":{"used_percent":12.25,"window_minutes":300,"resets_at":1750003600},
            "secondary":{"used_percent":40,"window_minutes":10080,"resets_in_seconds":5}})");
    model::ProviderUsage expected;
    const auto logged = [](double pct, std::optional<double> reset, double length) {
        return model::UsageWindow{.pct = pct,
                                  .reset = reset,
                                  .length = length,
                                  .observed = 1'749'999'000,
                                  .origin = model::Origin::codexLogs};
    };
    // 12.25 percent is rounded to one decimal, 12.3, and 300 minutes become 300 * 60 = 18,000
    // seconds.
    expected.five = logged(12.3, 1750003600, 18000);
    // resets_in_seconds is not turned into a reset time; 10,080 minutes are 604,800 seconds.
    expected.week = logged(40, std::nullopt, 604800);
    expected.source = "Codex logs";
    expected.observed = 1'749'999'000;
    EXPECT_EQ(usageFromRateLimits(record, 1'750'000'000, 1'749'999'000), expected);
    EXPECT_FALSE(usageFromRateLimits(json::parse(R"({"primary":{"window_minutes":300}})"), 0));
    // Found by fuzzing: a figure that rounds to infinity is no figure; the other window stays.
    const auto huge =
        usageFromRateLimits(json::parse(R"({"primary":{"used_percent":9e307,"window_minutes":300},
                        "secondary":{"used_percent":50,"window_minutes":10080}})"),
                            0);
    // 9e307 is itself finite, but ten times it is beyond the largest double, about 1.8e308.
    ASSERT_TRUE(huge);
    EXPECT_FALSE(huge->five.pct);
    EXPECT_EQ(huge->week.pct, 50.0);
}

}  // namespace
}  // namespace nuvro::sources
