// The store on real SQLite files: its schema steps, how often it writes, pruning, and every
// file it can meet that is not a healthy history of its own.
#include "history/history_store.h"

#include "history/history_reader.h"
#include "history_testing.h"
#include "testing/hostile_files.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <span>

namespace nuvro::history {
namespace {

namespace fs = std::filesystem;
using testing::allRows;
using testing::Log;
using testing::makeStore;
using testing::queryNumber;
using testing::runSql;
using testing::snapshot;

// Drives the store through record and add on real files, then inspects the result through separate
// connections or raw bytes. Three outcomes recur: a healthy or older file is used and migrated, a
// broken, locked or unwritable one is renamed and replaced, and one that must not or cannot be
// replaced turns the store off. In the last two cases a single log line is expected however many
// polls follow. Where bytes or side files are compared, the store has to be closed first, because
// an open SQLite database keeps its log beside the file.
constexpr double kT0 = 1'750'000'000;
constexpr double kDay = 86'400;

// The first layout as a file of an earlier run holds it, written out by hand.
constexpr const char* kVersion1 =
    "CREATE TABLE series (id INTEGER PRIMARY KEY, provider TEXT NOT NULL, window TEXT NOT NULL,"
    " UNIQUE (provider, window));"
    "CREATE TABLE readings (series INTEGER NOT NULL REFERENCES series (id),"
    " observed INTEGER NOT NULL, percent REAL NOT NULL, reset INTEGER, source TEXT NOT NULL,"
    " PRIMARY KEY (series, observed)) WITHOUT ROWID;"
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER) WITHOUT ROWID;"
    "INSERT INTO series (id, provider, window) VALUES (1, 'claude', 'five'),"
    " (2, 'openai', 'scoped:Nightly');"
    "INSERT INTO readings VALUES (1, 1749990000, 12.5, 1750000000, 'live'),"
    " (2, 1749990100, 7, NULL, 'codex-logs');"
    "PRAGMA user_version = 1;";

// The two rows that kVersion1 inserts, oldest first, in the form allRows returns them; a change to
// one needs the same change in the other.
const std::vector<HistoryRow> kVersion1Rows{
    {model::Provider::claude, "five", 1'749'990'000, 12.5, 1'750'000'000, "live"},
    {model::Provider::openai, "scoped:Nightly", 1'749'990'100, 7, std::nullopt, "codex-logs"},
};

std::vector<std::string> namesIn(const fs::path& folder) {
    return nuvro::testing::namesIn(folder);
}

// The file moved aside next to `file`, if exactly one was.
std::optional<fs::path> asideOf(const fs::path& file) {
    std::vector<fs::path> found;
    for (const auto& name : namesIn(file.parent_path())) {
        // The trailing dot keeps out the history itself and its own side files, which go on with a
        // hyphen. A moved file can have side files too, and these do match the prefix, so the next
        // line filters them by their endings.
        const std::string prefix = file.filename().string() + ".";
        if (name.starts_with(prefix) && !name.ends_with("-wal") && !name.ends_with("-shm")) {
            found.push_back(file.parent_path() / name);
        }
    }
    // Two moved files give no result, just as none does, so a store that moved files aside twice
    // fails the callers that expect one.
    return found.size() == 1 ? std::optional(found[0]) : std::nullopt;
}

TEST(HistoryMigration, AMissingOrEmptyFileGetsTheCurrentSchema) {
    // All three count as new: a missing file, a file of zero bytes and a database at version 0
    // without tables. None of them may be taken for damage, which is why the log has to stay
    // empty.
    const std::array<std::pair<const char*, std::function<void(const fs::path&)>>, 3> cases{{
        {"no file", [](const fs::path&) {}},
        {"a file of no bytes", [](const fs::path& f) { nuvro::testing::writeFile(f, ""); }},
        {"an empty database", [](const fs::path& f) { runSql(f, "PRAGMA user_version = 0"); }},
    }};
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        nuvro::testing::TempDir dir;
        const fs::path file = dir / "state/history.sqlite3";
        fs::create_directories(file.parent_path());
        make(file);
        Log log;
        // The store is a temporary, so it is closed again before the queries on the next lines.
        makeStore(file, log)->record(snapshot(10, 20, kT0), kT0);
        EXPECT_EQ(queryNumber(file, "PRAGMA user_version"), kSchemaVersion);
        EXPECT_EQ(allRows(file).size(), 2u);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(HistoryMigration, APreviousVersionsFileKeepsItsRowsAndTakesOnlyTheStepsItLacks) {
    // This build's steps, and a later build's on top: each must run once, on the rows there.
    const std::array<Migration, 1> thisBuild{kMigrations[0]};
    // The UPDATE marks the rows present when step 2 runs. Rows recorded later have no note, so the
    // number of marked rows tells whether the step ran before the first write.
    const std::array<Migration, 2> laterBuild{
        kMigrations[0],
        Migration{2,
                  "ALTER TABLE readings ADD COLUMN note TEXT;"
                  "UPDATE readings SET note = 'kept';"},
    };
    for (const std::span<const Migration> steps :
         {std::span<const Migration>(thisBuild), std::span<const Migration>(laterBuild)}) {
        SCOPED_TRACE(steps.size());
        nuvro::testing::TempDir dir;
        const fs::path file = dir / "history.sqlite3";
        runSql(file, kVersion1);
        Log log;
        // The file is already at version 1, so the first step must be skipped; running it again
        // would fail on tables that exist.
        HistoryStore store(StoreConfig{.file = file, .log = log.sink(), .migrations = steps});
        store.record(snapshot(30, 40, kT0), kT0);

        EXPECT_EQ(store.state(), HistoryStore::State::open);
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
        EXPECT_EQ(queryNumber(file, "PRAGMA user_version"), steps.back().version);
        // Two rows were there and the one snapshot adds a five-hour and a week figure.
        EXPECT_EQ(queryNumber(file, "SELECT count(*) FROM readings"), 4);
        EXPECT_EQ(queryNumber(file,
                              "SELECT count(*) FROM readings WHERE observed < 1750000000 "
                              "AND source IN ('live', 'codex-logs')"),
                  2);
        if (steps.size() == 1) {
            auto rows = allRows(file);
            ASSERT_EQ(rows.size(), 4u);
            // The rows come oldest first and the old readings lie before kT0, so cutting the list
            // to two leaves just those to compare.
            rows.resize(2);
            EXPECT_EQ(rows, kVersion1Rows);
        } else {
            EXPECT_EQ(queryNumber(file, "SELECT count(*) FROM readings WHERE note = 'kept'"), 2);
        }
    }
}

TEST(HistoryMigration, AStepThatFailsLeavesTheFileAsItWasAndTheStoreOff) {
    nuvro::testing::TempDir dir;
    const fs::path file = dir / "history.sqlite3";
    runSql(file, kVersion1);
    // The first statement of step 2 is valid and the second names a table that does not exist. The
    // failure therefore comes after a change was made, which is what the rollback has to undo.
    const std::array steps{
        kMigrations[0],
        Migration{2,
                  "ALTER TABLE readings ADD COLUMN note TEXT;"
                  "ALTER TABLE nowhere ADD COLUMN note TEXT;"},
    };
    Log log;
    HistoryStore store(StoreConfig{.file = file, .log = log.sink(), .migrations = steps});
    // Several polls follow the failure, to show that a store that is off neither logs again nor
    // tries the step again with a new line each time.
    for (int i = 0; i < 5; ++i) {
        store.record(snapshot(30 + i, 40, kT0 + i * 15), kT0 + i * 15);
    }

    EXPECT_EQ(store.state(), HistoryStore::State::off);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("cannot be brought to schema 2"), std::string::npos)
        << log.lines()[0];
    // The half-done step rolled back: the file is whole at its version, where it was.
    EXPECT_EQ(queryNumber(file, "PRAGMA user_version"), 1);
    EXPECT_EQ(queryNumber(file,
                          "SELECT count(*) FROM pragma_table_info('readings') "
                          "WHERE name = 'note'"),
              0);
    EXPECT_EQ(allRows(file), kVersion1Rows);
    // The file is healthy and only this step failed, so it stays under its own name for a later
    // run.
    EXPECT_FALSE(asideOf(file));
}

TEST(HistoryMigration, ANewerBuildsFileIsLeftAloneAndTheStoreStaysOff) {
    nuvro::testing::TempDir dir;
    const fs::path file = dir / "history.sqlite3";
    runSql(file, std::string(kVersion1) + "PRAGMA user_version = 9;");
    const std::string before = nuvro::testing::readFile(file);
    Log log;
    auto store = makeStore(file, log);
    for (int i = 0; i < 10; ++i) {
        store->record(snapshot(i, 40, kT0 + i * 15), kT0 + i * 15);
    }
    EXPECT_EQ(store->state(), HistoryStore::State::off);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("newer"), std::string::npos) << log.lines()[0];
    // Closing comes before the comparison, so that anything the store might still write on its way
    // out would show in the bytes.
    store.reset();
    EXPECT_TRUE(nuvro::testing::readFile(file) == before) << "the newer file changed";
    // No -wal or -shm file may stay behind either, so the whole folder listing is compared.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"history.sqlite3"});
}

TEST(HistoryWriteRate, AnHourOfUnchangedFiguresLeavesFourOrFiveRowsAWindowAndAChangeGoesAtOnce) {
    nuvro::testing::TempDir dir;
    const fs::path file = dir / "history.sqlite3";
    Log log;
    auto store = makeStore(file, log);
    // Polled every 15 s; the live sources read anew every two minutes.
    for (double t = 0; t <= 3600; t += 15) {
        // Readings move in steps of 120 s while polls come every 15 s. At t = 135 the reading is
        // still that of 120.
        const double observed = kT0 + std::floor(t / 120) * 120;
        store->record(snapshot(33, 12, observed, true), kT0 + t);
    }
    std::map<std::pair<model::Provider, std::string>, int> perWindow;
    for (const auto& row : allRows(file)) {
        ++perWindow[{row.provider, row.window}];
    }
    ASSERT_EQ(perWindow.size(), 4u);
    for (const auto& [window, count] : perWindow) {
        // Writes fall due at 0, 900, 1800, 2700 and 3600 s, since a newer reading is there each
        // time. That gives five rows out of 241 polls.
        EXPECT_GE(count, 4) << window.second;
        EXPECT_LE(count, 5) << window.second;
    }

    // Only the five-hour figure goes from 33 to 34. The week stays at 12 and was written less than
    // 900 s before, so it must not get a row for this time.
    store->record(snapshot(34, 12, kT0 + 3615), kT0 + 3615);
    const auto rows = allRows(file);
    const auto changed = std::count_if(
        rows.begin(), rows.end(), [](const HistoryRow& row) { return row.observed == kT0 + 3615; });
    EXPECT_EQ(changed, 1) << "only the 5-hour figure changed";
    EXPECT_TRUE(log.lines().empty());
}

TEST(HistoryPruning, RowsOlderThan400DaysGoOnceADay) {
    nuvro::testing::TempDir dir;
    const fs::path file = dir / "history.sqlite3";
    const auto row = [](double at) {
        return HistoryRow{model::Provider::openai,
                          "week",
                          static_cast<std::int64_t>(at),
                          50,
                          std::nullopt,
                          "live"};
    };
    const auto observedTimes = [&file] {
        std::vector<std::int64_t> times;
        for (const auto& r : allRows(file)) {
            times.push_back(r.observed);
        }
        return times;
    };
    // The oldest time that pruning at kT0 still keeps. Rows are put at this second and one before
    // it to pin the border down.
    const double limit = kT0 - kKeepDays * kDay;
    Log log;
    {
        auto store = makeStore(file, log);
        store->add({row(limit - 1), row(limit), row(kT0 - kDay)}, kT0);
        // Adding never prunes; the first recording of the day does.
        EXPECT_EQ(observedTimes().size(), 3u);
        // An empty snapshot offers no rows, so whatever changes in the file comes from pruning
        // alone.
        store->record(model::UsageSnapshot{}, kT0);
        EXPECT_EQ(observedTimes(),
                  (std::vector<std::int64_t>{static_cast<std::int64_t>(limit),
                                             static_cast<std::int64_t>(kT0 - kDay)}));
        // This row is already too old when it is added. It is a marker: as long as it is there, no
        // second pruning has taken place.
        store->add({row(limit - 100)}, kT0 + 3600);
        store->record(model::UsageSnapshot{}, kT0 + 3600);
        EXPECT_EQ(observedTimes().size(), 3u) << "pruned twice in a day";
    }
    // A new run the same day does not prune again either.
    auto store = makeStore(file, log);
    // This store is a new object, so it can know about the earlier pruning only from the file.
    store->record(model::UsageSnapshot{}, kT0 + 7200);
    EXPECT_EQ(observedTimes().size(), 3u);
    // A full day after the first pruning the border has moved on by a day. The row at the old
    // limit now goes too, along with the marker, and only the one from kT0 - kDay is left.
    store->record(model::UsageSnapshot{}, kT0 + kDay);
    EXPECT_EQ(observedTimes(), std::vector<std::int64_t>{static_cast<std::int64_t>(kT0 - kDay)});
    EXPECT_TRUE(log.lines().empty());
}

// A store of `rows` rows in `file`, closed (so its log is folded into the file).
void makeHistory(const fs::path& file, int rows) {
    Log log;
    auto store = makeStore(file, log);
    std::vector<HistoryRow> all;
    // Times go back 900 s per row, so no two rows share a time and the key of series and time
    // stays unique. The two windows take turns: i = 0 is a five-hour row at kT0 and i = 1 a week
    // row 900 s before it.
    for (int i = 0; i < rows; ++i) {
        all.push_back(HistoryRow{model::Provider::claude, i % 2 == 0 ? "five" : "week",
                                 static_cast<std::int64_t>(kT0) - i * 900, (i % 1000) / 10.0,
                                 static_cast<std::int64_t>(kT0) + 3600, "live"});
    }
    ASSERT_TRUE(store->add(all, kT0));
}

// One kind of file the store must replace, with the function that puts it at a given path.
struct BadFile {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool keepsContent;  // the moved file still holds what was there
};

std::vector<BadFile> badFiles() {
    std::vector<BadFile> cases{
        {"garbage",
         [](const fs::path& f) {
             nuvro::testing::writeFile(f, std::string(5000, '\x17') + "not a database");
         },
         true},
        {"a real history cut in half",
         [](const fs::path& f) {
             makeHistory(f, 4000);
             // The first half keeps a valid SQLite header, so the file still looks like a database
             // while pages it refers to are gone.
             ASSERT_EQ(::truncate(f.c_str(), static_cast<off_t>(fs::file_size(f) / 2)), 0);
         },
         true},
        // Old rows no write reaches: only reading the whole file finds them damaged.
        {"a real history with a page of old rows overwritten",
         [](const fs::path& f) {
             makeHistory(f, 4000);
             std::string bytes = nuvro::testing::readFile(f);
             // The overwritten page covers bytes 40'960 to 45'055, so the file must be well beyond
             // that; otherwise the write would run past the end of the string or hit the newest
             // pages.
             ASSERT_GT(bytes.size(), 12u * 4096);
             std::fill_n(bytes.begin() + 10 * 4096, 4096, '\x55');
             nuvro::testing::writeFile(f, bytes);
         },
         true},
        {"a database of some other program",
         [](const fs::path& f) { runSql(f, "CREATE TABLE series (x); PRAGMA user_version = 0;"); },
         true},
    };
    for (auto& hostile : nuvro::testing::hostileFiles(kMaxHistoryBytes + 1)) {
        // These count as not keeping their content, so the test does not read them first. Reading
        // a FIFO that way could block the test itself.
        cases.push_back({hostile.name, hostile.make, false});
    }
    // The size passed above is one byte over the limit the store accepts, so the smallest file
    // that is too large is among the cases.
    return cases;
}

TEST(HistoryDamage, ABrokenFileIsMovedAsideWithOneLineAndFiguresGoToANewOne) {
    for (const auto& c : badFiles()) {
        SCOPED_TRACE(c.name);
        nuvro::testing::TempDir dir;
        const fs::path file = dir / "history.sqlite3";
        c.make(file);
        // The content is taken before the store exists, so it is the state the moved file has to
        // match byte for byte.
        const std::string before = c.keepsContent ? nuvro::testing::readFile(file) : "";
        Log log;
        auto store = makeStore(file, log);
        // A FIFO must not hold the store (the engine's usage queue) up.
        const auto [finished, ignored] = nuvro::testing::finishesDespiteFifo(file, [&] {
            for (int i = 0; i < 20; ++i) {
                store->record(snapshot(i, 5, kT0 + i * 15), kT0 + i * 15);
            }
            return true;
        });
        EXPECT_TRUE(finished) << "the store waited for the FIFO";
        EXPECT_EQ(store->state(), HistoryStore::State::open);
        // Twenty polls and one line: after the move the store works on a new file and has nothing
        // more to report.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("moved it to history.sqlite3.corrupt-"), std::string::npos)
            << log.lines()[0];
        const auto aside = asideOf(file);
        ASSERT_TRUE(aside) << ::testing::PrintToString(namesIn(dir.path()));
        if (c.keepsContent) {
            EXPECT_TRUE(nuvro::testing::readFile(*aside) == before) << "the moved file changed";
        }
        // The store is closed first, so the count is taken from a finished file.
        store.reset();
        // Every poll after the first line reached the new file: 20 five-hour figures, one week.
        EXPECT_EQ(allRows(file).size(), 21u);
    }
}

TEST(HistoryLock, AFileLockedPastTheBusyTimeoutIsMovedAsideAndANewOneStarted) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* holds;
    };
    // The two locks bite at different points. An exclusive lock on a rollback-journal file stops
    // even reading, while a held write lock on a file in WAL mode lets the store read and stops it
    // at its first write.
    const Case cases[] = {
        {"a rollback-journal file held exclusively",
         [](const fs::path& f) {
             runSql(f, std::string("PRAGMA journal_mode = DELETE;") + kVersion1);
         },
         "BEGIN EXCLUSIVE; SELECT count(*) FROM readings;"},
        {"a history whose write lock another program holds",
         [](const fs::path& f) { makeHistory(f, 10); },
         "BEGIN IMMEDIATE; INSERT INTO meta VALUES ('other', 1);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nuvro::testing::TempDir dir;
        const fs::path file = dir / "history.sqlite3";
        c.make(file);
        // The lock is held until the end of this round, so waiting longer would not help; the
        // store can go on only with a new file.
        const testing::LockHolder other(file, c.holds);
        ASSERT_TRUE(other.holding());
        Log log;
        // A short busy timeout keeps the test quick, and the same 0.2 s has to appear in the log
        // line.
        auto store = makeStore(file, log, 0.2);
        for (int i = 0; i < 10; ++i) {
            store->record(snapshot(i, 5, kT0 + i * 15), kT0 + i * 15);
        }
        EXPECT_EQ(store->state(), HistoryStore::State::open);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("locked by another program for more than 0.2 s; moved it "
                                      "to history.sqlite3.locked-"),
                  std::string::npos)
            << log.lines()[0];
        EXPECT_TRUE(asideOf(file));
        // The ten five-hour figures changed with each poll and the week did not, which makes 10 +
        // 1 rows, so the poll that met the lock was not lost.
        EXPECT_EQ(allRows(file).size(), 11u);
    }
}

TEST(HistoryPermissions, AReadOnlyFolderTurnsTheStoreOffWithOneLine) {
    struct Case {
        const char* name;
        bool withFile;
    };
    // Without a file the store cannot create one. With a file it can neither open it for writing
    // nor rename it, because a rename needs write access to the folder.
    for (const Case c : {Case{"no file yet", false}, Case{"a history already there", true}}) {
        SCOPED_TRACE(c.name);
        nuvro::testing::TempDir dir;
        ::chmod(dir.path().c_str(), 0755);  // the unprivileged user must reach the folder
        const fs::path folder = dir / "state";
        fs::create_directories(folder);
        const fs::path file = folder / "history.sqlite3";
        if (c.withFile) {
            makeHistory(file, 10);
        }
        const std::string before = c.withFile ? nuvro::testing::readFile(file) : "";
        ::chmod(folder.c_str(), 0555);
        // Mode bits do not stop root, so the store runs as an unprivileged user. The state and the
        // log lines are packed into one string, joined by bars, to bring them back.
        const std::string said = testing::asUnprivileged([&file] {
            Log log;
            auto store = makeStore(file, log);
            for (int i = 0; i < 10; ++i) {
                store->record(snapshot(i, 5, kT0 + i * 15), kT0 + i * 15);
            }
            std::string out = store->state() == HistoryStore::State::off ? "off" : "on";
            for (const auto& line : log.lines()) {
                out += "|" + line;
            }
            return out;
        });
        ::chmod(folder.c_str(), 0755);
        EXPECT_TRUE(said.starts_with("off|usage history is off: ")) << said;
        // Each log line adds one bar, so a single bar means a single line from ten polls.
        EXPECT_EQ(std::count(said.begin(), said.end(), '|'), 1) << said;
        EXPECT_EQ(namesIn(folder), c.withFile ? std::vector<std::string>{"history.sqlite3"}
                                              : std::vector<std::string>{});
        if (c.withFile) {
            EXPECT_TRUE(nuvro::testing::readFile(file) == before) << "the file changed";
        }
    }
}

TEST(HistoryPermissions, AFileThatCannotBeWrittenIsMovedAsideInAFolderThatCan) {
    nuvro::testing::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path folder = dir / "state";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    const fs::path file = folder / "history.sqlite3";
    // The history is filled before the file is made read-only and before the user changes; the ten
    // rows are what the moved file must still hold at the end.
    makeHistory(file, 10);
    ::chmod(file.c_str(), 0444);
    // The file refuses writes, but the folder is open to everyone. Renaming depends on the folder
    // and not on the file's mode, so here the store can move the file aside where it had to give
    // up in the test above.
    const std::string said = testing::asUnprivileged([&file] {
        Log log;
        auto store = makeStore(file, log);
        for (int i = 0; i < 10; ++i) {
            store->record(snapshot(i, 5, kT0 + i * 15), kT0 + i * 15);
        }
        const auto rows = allRows(file).size();
        std::string out = std::to_string(rows);
        for (const auto& line : log.lines()) {
            out += "|" + line;
        }
        return out;
    });
    EXPECT_EQ(std::count(said.begin(), said.end(), '|'), 1) << said;
    // The leading 11 is the row count of the new file: ten changing five-hour figures and one
    // unchanged week.
    EXPECT_TRUE(said.starts_with("11|usage history: ")) << said;
    EXPECT_NE(said.find("cannot be written; moved it to history.sqlite3.unwritable-"),
              std::string::npos)
        << said;
    const auto aside = asideOf(file);
    ASSERT_TRUE(aside);
    // The old rows are still readable under the new name, so moving the file aside lost nothing.
    EXPECT_EQ(allRows(*aside).size(), 10u);
}

TEST(HistorySeed, ANewFileStartsWithTheSeedAndAnOldOneNeverGetsItAgain) {
    nuvro::testing::TempDir dir;
    const fs::path file = dir / "history.sqlite3";
    int seeded = 0;
    // Builds a fresh config for each run over the same file and the same counter, which leaves the
    // file as the only thing that tells the second run it is not the first.
    const auto config = [&] {
        return StoreConfig{
            .file = file,
            .log = [](const std::string&) {},
            .seed =
                [&seeded](double now) {
                    ++seeded;
                    // The seed row is dated 900 s before now, so it comes before the run's own
                    // figures when rows are listed by time.
                    return std::vector<HistoryRow>{{model::Provider::claude, "week",
                                                    static_cast<std::int64_t>(now) - 900, 70,
                                                    std::nullopt, "demo"}};
                }};
    };
    // Each store lives for one statement, so the first run is closed before the second opens the
    // file.
    HistoryStore(config()).record(snapshot(1, 71, kT0), kT0);
    HistoryStore(config()).record(snapshot(2, 71, kT0 + 15), kT0 + 15);
    EXPECT_EQ(seeded, 1);
    const auto rows = allRows(file);
    // The week stays at 71, but the second run has no last written figure to compare with and so
    // writes it again: 1 + 2 + 2 rows.
    ASSERT_EQ(rows.size(), 5u);  // the seed, then each run's two figures
    EXPECT_EQ(rows[0].source, "demo");
}

}  // namespace
}  // namespace nuvro::history
