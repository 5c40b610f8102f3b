// The reader: what it returns, that it leaves the file alone, and that it neither waits for a
// writer nor for a file that is not one.
#include "history/history_reader.h"

#include "history/history_store.h"
#include "history_testing.h"
#include "testing/hostile_files.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nuvro::history {
namespace {

namespace fs = std::filesystem;
using model::Provider;

// Checks the reader against files made by the real store, by raw SQL and by hand. The helper write
// closes its store before it returns, so a reader starts from a settled file unless a test holds a
// lock on purpose. A read that cannot be done gives no rows and sets failure(), so an empty result
// means an empty history only when failure() is unset too.
constexpr std::int64_t kT0 = 1'750'000'000;

// The order is mixed on purpose: the scoped row stands before the five-hour row of the same
// second, yet is expected after it, so a reader that returned rows as they were added would fail.
const std::vector<HistoryRow> kRows{
    {Provider::openai, "week", kT0 - 7200, 61.5, kT0 + 86'400, "codex-logs"},
    {Provider::claude, "five", kT0 - 3600, 20, kT0 + 3600, "live"},
    {Provider::claude, "scoped:Opus 4", kT0, 8, std::nullopt, "live"},
    {Provider::claude, "five", kT0, 25, kT0 + 3600, "live"},
    {Provider::openai, "five", kT0, 3, std::nullopt, "live"},
};

void write(const fs::path& file, const std::vector<HistoryRow>& rows) {
    testing::Log log;
    // The store is a temporary and is gone at the end of this statement, which closes the database
    // before a reader opens it.
    ASSERT_TRUE(testing::makeStore(file, log)->add(rows, static_cast<double>(kT0)));
}

TEST(HistoryReader, GivesTheRowsSinceATimeOfOneProviderOrBothOldestFirst) {
    nuvro::testing::TempDir dir;
    const fs::path file = dir / "history.sqlite3";
    write(file, kRows);
    struct Case {
        double since;
        std::optional<Provider> provider;
        std::vector<HistoryRow> expected;
    };
    // The start is inclusive, and a fraction has to round up. kT0 - 7199.5 is 1'749'992'800.5, and
    // cutting it to 1'749'992'800 would wrongly let in the week row of exactly that second. kT0 -
    // 3600.5 rounds up to kT0 - 3600 and so still includes that row.
    const Case cases[] = {
        {0, std::nullopt, {kRows[0], kRows[1], kRows[3], kRows[2], kRows[4]}},
        {kT0 - 3600, Provider::claude, {kRows[1], kRows[3], kRows[2]}},
        {kT0 - 3600.5, Provider::claude, {kRows[1], kRows[3], kRows[2]}},
        {kT0 - 7199.5, Provider::openai, {kRows[4]}},  // a start within a second leaves it out
        {kT0 + 1, std::nullopt, {}},
    };
    // One reader serves all the cases, so a read must not carry anything over from the one before.
    HistoryReader reader(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        EXPECT_EQ(reader.read(c.since, c.provider), c.expected);
        EXPECT_FALSE(reader.failure());
    }
}

TEST(HistoryReader, LeavesNoTraceAndReadsAMissingFileAsEmpty) {
    nuvro::testing::TempDir dir;
    const fs::path file = dir / "state/history.sqlite3";
    HistoryReader reader(file);
    EXPECT_TRUE(reader.read(0, std::nullopt).empty());
    // A missing file is the normal state before the first recording, so it does not count as a
    // failure.
    EXPECT_FALSE(reader.failure());
    EXPECT_FALSE(fs::exists(dir / "state")) << "the reader made the folder";

    write(file, kRows);
    const auto before = testing::folderListing(file.parent_path());
    ASSERT_EQ(before.size(), 1u) << "the writer left its log behind";
    // The same reader found no file earlier, so it has to look for the file again at each read and
    // not remember that it was missing.
    EXPECT_EQ(reader.read(0, std::nullopt).size(), kRows.size());
    EXPECT_EQ(testing::folderListing(file.parent_path()), before);
}

TEST(HistoryReader, ReadsWhatIsCommittedWhileAnotherProgramWrites) {
    nuvro::testing::TempDir dir;
    const fs::path file = dir / "history.sqlite3";
    write(file, kRows);
    // A writer in the middle of a transaction, holding the write lock for as long as it likes.
    const testing::LockHolder writer(
        file, "BEGIN IMMEDIATE; INSERT INTO readings VALUES (1, 1750000100, 99, NULL, 'live');");
    ASSERT_TRUE(writer.holding());
    HistoryReader reader(file);
    EXPECT_EQ(reader.read(0, std::nullopt).size(), kRows.size());
    EXPECT_FALSE(reader.failure()) << reader.failure()->detail;
}

TEST(HistoryReader, RefusesWhatIsNotAHistoryWithoutWaitingForIt) {
    std::vector<nuvro::testing::HostileFile> cases = nuvro::testing::hostileFiles(1u << 30);
    cases.push_back({"garbage", [](const fs::path& f) {
                         nuvro::testing::writeFile(f, std::string(3000, 'x'));
                     }});
    // The version number matches a real history, but the tables do not, so the reader cannot go by
    // user_version alone.
    cases.push_back({"another program's database", [](const fs::path& f) {
                         testing::runSql(f,
                                         "CREATE TABLE t (x);"
                                         "PRAGMA user_version = 1;");
                     }});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nuvro::testing::TempDir dir;
        const fs::path file = dir / "history.sqlite3";
        c.make(file);
        HistoryReader reader(file);
        // The read runs under a helper that reports whether it finished, because opening a FIFO
        // for reading can block until someone writes to it.
        const auto [finished, rows] = nuvro::testing::finishesDespiteFifo(
            file, [&reader] { return reader.read(0, std::nullopt); });
        EXPECT_TRUE(finished) << "the reader waited for the FIFO";
        EXPECT_TRUE(rows.empty());
        ASSERT_TRUE(reader.failure());
        EXPECT_EQ(reader.failure()->problem, ReadProblem::notDatabase) << reader.failure()->detail;
    }
}

TEST(HistoryReader, SaysSoWhenANewerBuildWroteTheFile) {
    nuvro::testing::TempDir dir;
    const fs::path file = dir / "history.sqlite3";
    write(file, kRows);
    // The rows and tables are still good here and only the version is one too high. The reader
    // must refuse them all the same and report it apart from damage.
    testing::runSql(file, "PRAGMA user_version = " + std::to_string(kSchemaVersion + 1));
    HistoryReader reader(file);
    EXPECT_TRUE(reader.read(0, std::nullopt).empty());
    ASSERT_TRUE(reader.failure());
    EXPECT_EQ(reader.failure()->problem, ReadProblem::newer);
}

}  // namespace
}  // namespace nuvro::history
