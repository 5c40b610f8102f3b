// The real `nuvro-link history` beside a store that writes: it reads what is committed, never
// waits for the writer, and leaves no file behind, whatever there is to read.
#include "history/history_store.h"
#include "history_testing.h"
#include "integration/headless_program.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace nuvro {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process with a home of its own and checks its exit status,
// output and error text. HistoryHome holds the folders and starts the runs, while the tests put a
// history in place through the real store, or leave it out. The store and the command share
// nothing but the file, so each test shows what one process sees of the other's work.
constexpr double kT0 = 1'750'000'000;

// Owns the temporary folder that stands in for the user's home; the history inside is made by a
// test, never by this class.
class HistoryHome {
public:
    HistoryHome() {
        // The runtime folder gets mode 0700, as the XDG rules ask of XDG_RUNTIME_DIR. The state
        // folder is not made here, so that a test can tell whether the command made it.
        fs::create_directories(dir_ / "run");
        ::chmod((dir_ / "run").c_str(), 0700);
    }
    fs::path file() const { return dir_ / "state/nuvro-link/history.sqlite3"; }
    fs::path folder() const { return file().parent_path(); }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    Run history(const std::vector<std::string>& args) {
        // The counter goes up here and is reused for the error file, so one run's two files share
        // a number and a later run does not overwrite them.
        const auto out = dir_ / ("out" + std::to_string(++runs_));
        const auto err = dir_ / ("err" + std::to_string(runs_));
        std::vector<std::string> all{"history"};
        all.insert(all.end(), args.begin(), args.end());
        // The environment is spelled out so that the paths lead into the temporary folder, and
        // TZ=UTC fixes the times the text form prints.
        Program program(
            all,
            {"HOME=" + dir_.path().string(), "XDG_STATE_HOME=" + (dir_ / "state").string(),
             "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
             "XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "PATH=/usr/bin:/bin", "TZ=UTC"},
            out, err);
        // The output files are read only after the child has ended; before that they could be
        // incomplete.
        const int status = program.wait();
        return {status, nuvro::testing::readFile(out), nuvro::testing::readFile(err)};
    }

private:
    nuvro::testing::TempDir dir_;
    int runs_ = 0;
};

TEST(HistoryCommand, AMissingHistoryIsEmptyAndStaysMissing) {
    HistoryHome home;
    // With no rows the text form prints nothing, JSON is still a valid empty array, and CSV still
    // has its header.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"--json"}, "[]\n"},
        {{"--csv", "--provider", "openai"}, "time,provider,window,percent,reset,source\n"},
    };
    for (const auto& [args, expected] : cases) {
        const auto run = home.history(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
    }
    // The parent of the history's folder is the state folder itself, so this catches even a partly
    // made path.
    EXPECT_FALSE(fs::exists(home.folder().parent_path())) << "the command made a folder";
}

TEST(HistoryCommand, ReadsWhileTheAppWritesAndNeitherWaitsForTheOther) {
    HistoryHome home;
    history::testing::Log log;
    std::atomic<bool> stop{false};
    std::atomic<int> polls{0};
    // The app's side: a poll's figures every few milliseconds, each one changed.
    std::thread app([&] {
        auto store = history::testing::makeStore(home.file(), log, 1.0);
        // The upper bound ends the thread even if the stop flag is never set.
        for (int i = 0; !stop && i < 100'000; ++i) {
            const double now = kT0 + i * 15.0;
            store->record(history::testing::snapshot(i % 100, i / 100, now, true), now);
            polls = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The count is raised after record returns, so from here on the first figures have been handed
    // over and the command has a file to find.
    ASSERT_TRUE(testing::waitUntil([&] { return polls > 0; }));
    std::size_t seen = 0;
    for (int round = 0; round < 5; ++round) {
        // The start lies far before kT0, so a run asks for all rows, and the count can only stay
        // the same or grow between rounds.
        const auto run = home.history({"--json", "--since", "2000-01-01"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto rows = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_TRUE(rows.is_array()) << run.out.substr(0, 200);
        EXPECT_GE(rows.size(), seen) << "committed rows went missing";
        seen = rows.size();
    }
    stop = true;
    // The log belongs to the writing thread until this join, so it is read only afterwards.
    app.join();
    EXPECT_GT(seen, 0u);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST(HistoryCommand, PrintsAClosedHistoryInEachFormAndLeavesItAsItWas) {
    HistoryHome home;
    {
        history::testing::Log log;
        auto store = history::testing::makeStore(home.file(), log);
        // The second window name carries an escape byte, to show that the command prints it as
        // text and does not send it to the terminal.
        store->add({{model::Provider::claude, "five", 1'750'000'000, 42.5, 1'750'003'600, "live"},
                    {model::Provider::openai, "scoped:\x1b[31mred", 1'750'000'060, 7, std::nullopt,
                     "codex-logs"}},
                   kT0);
    }
    const auto before = history::testing::folderListing(home.folder());
    // Leaving the block closed the store, which folds the SQLite log into the database and leaves
    // one file.
    ASSERT_EQ(before.size(), 1u);

    // 1'750'000'000 is 15:06:40 UTC on 2025-06-15. The text form cuts the seconds off, so the row
    // 60 s later shows as 15:07, while CSV keeps the full 15:07:40.
    const auto text = home.history({"--since", "2025-06-15"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "time              provider  window                percent  resets\n"
              "2025-06-15 15:06  claude    five                    42.5%  2025-06-15 16:06\n"
              "2025-06-15 15:07  openai    scoped:\\u001b[31mred     7.0%  -\n");
    const auto csv = home.history({"--csv", "--provider", "openai", "--since", "2025-06-15"});
    EXPECT_EQ(csv.out,
              "time,provider,window,percent,reset,source\n"
              "2025-06-15T15:07:40Z,openai,scoped:\\u001b[31mred,7.0,,codex-logs\n");
    // The start of 15:07:00 falls between the readings at 15:06:40 and 15:07:40, so one row is
    // left. This also covers the form with an equals sign.
    const auto json = home.history({"--json", "--since=2025-06-15T15:07Z"});
    EXPECT_EQ(nlohmann::json::parse(json.out).size(), 1u) << json.out;

    const auto bad = home.history({"--since", "last week"});
    // Wrong arguments end with status 2, while a history that cannot be read ends with 1.
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--since takes"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "");

    EXPECT_EQ(history::testing::folderListing(home.folder()), before);
}

TEST(HistoryCommand, ABrokenHistoryIsAnErrorThatNamesTheFile) {
    HistoryHome home;
    nuvro::testing::writeFile(home.file(), std::string(4096, 'x'));
    const auto run = home.history({"--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot read the usage history " + home.file().string() + ": "),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace nuvro
