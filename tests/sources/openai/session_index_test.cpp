/*
 * Checks SessionIndex, which keeps a list of session logs from one refresh to the next, against
 * walkSessionFiles, which reads the whole tree anew. Two tests first fix what the walk lists and
 * in what order, since the others use it as the measure. SessionTreeChanges alters a folder tree
 * at random, and after each step the index is refreshed and its list compared with a fresh walk.
 * Later tests cover a root that comes and goes, a notification queue that overflows and a write
 * that sends no notification. Times handed to refresh are made up, so nothing has to wait.
 */
#include "sources/openai/session_index.h"

#include "codex_test_support.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace nuvro::sources {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr double kNow = 1'750'000'000;

std::vector<std::string> relativeNames(const std::vector<SessionFile>& files,
                                       const fs::path& root) {
    std::vector<std::string> names;
    for (const SessionFile& file : files) {
        names.push_back(file.path.lexically_relative(root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WalkSessionFiles, findsLogsAtAnyDepthAndSkipsHiddenOnes) {
    TempDir dir;
    const fs::path root = dir / "sessions";
    const struct {
        const char* path;
        bool listed;
    } cases[] = {
        {"rollout-top.jsonl", true},
        {"2025/06/15/rollout-day.jsonl", true},
        {"a/b/c/d/rollout-four-deep.jsonl", true},
        {".rollout-hidden.jsonl", false},
        {".cache/rollout-in-hidden-folder.jsonl", false},
        {"2025/.tmp/rollout-in-hidden-folder.jsonl", false},
        {"2025/06/15/rollout-x.json", false},
        {"2025/06/15/session-x.jsonl", false},
        {"2025/06/15/rollout-x.jsonl.bak", false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        codex_test::writeLog(root / c.path, {"{}"}, kNow);
        if (c.listed) {
            expected.push_back(c.path);
        }
    }
    fs::create_directories(root / "2025/06/16/rollout-folder.jsonl");  // a folder is no log
    fs::create_directory_symlink(root / "a", root / "linked");         // not followed
    // A link to a file is treated otherwise than a link to a folder: it is listed, under its own
    // name.
    fs::create_symlink(root / "rollout-top.jsonl", root / "rollout-link.jsonl");
    expected.push_back("rollout-link.jsonl");
    std::sort(expected.begin(), expected.end());

    EXPECT_EQ(relativeNames(walkSessionFiles(root), root), expected);
    EXPECT_TRUE(walkSessionFiles(dir / "missing").empty());
}

TEST(WalkSessionFiles, ordersNewestFirstThenByPath) {
    TempDir dir;
    const fs::path root = dir / "sessions";
    // b is written before a with the same time, so creation order cannot pass for path order.
    codex_test::writeLog(root / "2025/01/01/rollout-b.jsonl", {"{}"}, kNow);
    codex_test::writeLog(root / "2025/01/01/rollout-a.jsonl", {"{}"}, kNow);
    // The oldest date folder holds the newest file, by a quarter of a second: the file's time
    // decides, not the date in the path, and fractions of a second count.
    codex_test::writeLog(root / "2024/01/01/rollout-old.jsonl", {"{}", "{}"}, kNow + 0.25);
    const auto files = walkSessionFiles(root);
    ASSERT_EQ(files.size(), 3u);
    // Size is in bytes: two lines of `{}` with a line feed each make 2 * 3 = 6.
    EXPECT_EQ(files[0], (SessionFile{root / "2024/01/01/rollout-old.jsonl", kNow + 0.25, 6}));
    EXPECT_EQ(files[1].path, root / "2025/01/01/rollout-a.jsonl");
    EXPECT_EQ(files[2].path, root / "2025/01/01/rollout-b.jsonl");
}

// Drives random changes to a session tree and checks, after every step, that the kept list is
// exactly what a fresh walk sees.
class SessionTreeChanges {
public:
    SessionTreeChanges(fs::path root, unsigned seed) : root_(std::move(root)), random_(seed) {}

    // One random change; returns what it did, for failure messages.
    std::string step() {
        // Twelve equally likely kinds, 0 to 11; creating and appending take two numbers each, and
        // 11 falls to the default branch.
        const int kind = pick(12);
        switch (kind) {
            case 0:
            case 1: {  // a new log, often in a new date folder made at the same moment
                const fs::path folder = kind == 0 ? anyFolder() : newDateFolder();
                // The counter never repeats a number, so no new name meets an existing file and no
                // rename overwrites one.
                const fs::path file = folder / ("rollout-" + std::to_string(counter_++) + ".jsonl");
                write(file, "{\"a\":1}\n", std::ios::trunc);
                return "create " + file.string();
            }
            case 2:
            case 3: {  // an append, as Codex does to a running or resumed session
                const auto file = anyLog();
                if (!file) {
                    return "append: no log";
                }
                write(*file, "{\"b\":2}\n", std::ios::app);
                return "append " + file->string();
            }
            case 4: {  // a changed time without new content
                const auto file = anyLog();
                if (!file) {
                    return "touch: no log";
                }
                // Sets a time 0 to 99,999 seconds before kNow. Files written in other steps carry
                // the real clock's time, so this can move the file in the order while its size
                // stays the same.
                codex_test::setModified(*file, kNow - pick(100000));
                return "touch " + file->string();
            }
            case 5: {  // a rename, possibly to a name that is no log, or into another folder
                // Any file will do, not just a log: a draft or a note renamed to `rollout-N.jsonl`
                // becomes a log and must appear.
                const auto file = anyEntry(false);
                if (!file) {
                    return "rename: nothing";
                }
                const std::string name = pick(3) == 0
                                             ? "draft-" + std::to_string(counter_++)
                                             : "rollout-" + std::to_string(counter_++) + ".jsonl";
                const fs::path to = anyFolder() / name;
                fs::rename(*file, to);
                return "rename " + file->string() + " -> " + to.string();
            }
            case 6: {
                const auto file = anyEntry(false);
                if (!file) {
                    return "delete: nothing";
                }
                fs::remove(*file);
                return "delete " + file->string();
            }
            case 7: {  // a folder renamed within the tree
                const auto folder = anyEntry(true);
                if (!folder) {
                    return "rename folder: none";
                }
                // The logs below get new paths though nothing happens in their own folders, so the
                // index has to carry the change down the whole subtree. When a `.hidden` folder is
                // renamed, its logs can come into view.
                const fs::path to =
                    anyFolderOutside(*folder) / ("moved-" + std::to_string(counter_++));
                fs::rename(*folder, to);
                return "rename folder " + folder->string() + " -> " + to.string();
            }
            case 8: {  // a folder taken out of the tree, or brought back in
                // At most one folder is parked at a time; while it is there, this case can only
                // bring it back. Its logs must leave the list on the way out and return on the way
                // in, though none of them was written.
                if (fs::exists(parked())) {
                    const fs::path to = anyFolder() / ("back-" + std::to_string(counter_++));
                    fs::rename(parked(), to);
                    return "bring back " + to.string();
                }
                const auto folder = anyEntry(true);
                if (!folder) {
                    return "park: none";
                }
                fs::rename(*folder, parked());
                return "park " + folder->string();
            }
            case 9: {
                const auto folder = anyEntry(true);
                if (!folder) {
                    return "remove folder: none";
                }
                fs::remove_all(*folder);
                return "remove folder " + folder->string();
            }
            case 10: {  // hidden things and files that are not logs
                const fs::path folder = anyFolder();
                write(folder / ".hidden" / ("rollout-" + std::to_string(counter_++) + ".jsonl"),
                      "{}\n", std::ios::trunc);
                write(folder / ("notes-" + std::to_string(counter_++) + ".txt"), "x",
                      std::ios::trunc);
                return "hidden and other files in " + folder.string();
            }
            default: {  // a whole nested tree made at once, files included
                // Folders and files are all there before the next refresh. A folder can be watched
                // only once it is known, so no notification tells of files put in it before that;
                // the index must look inside new folders itself.
                const fs::path folder =
                    newDateFolder() / ("deep-" + std::to_string(counter_++)) / "more";
                for (int i = 0; i < 3; ++i) {
                    write(folder / ("rollout-" + std::to_string(counter_++) + ".jsonl"), "{}\n",
                          std::ios::trunc);
                }
                return "nested tree " + folder.string();
            }
        }
    }

private:
    // Both bounds are inclusive, hence n - 1. n must be at least 1: callers with an empty list
    // return first or have added the root.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Beside the root: outside what the walk sees, yet in the same parent folder, so a plain
    // rename moves a whole tree there.
    fs::path parked() const { return root_.parent_path() / "parked"; }

    static void write(const fs::path& file, const std::string& text, std::ios::openmode mode) {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | mode);
        out << text;
    }

    fs::path newDateFolder() {
        const fs::path folder = root_ / std::to_string(2020 + pick(6)) /
                                std::to_string(1 + pick(12)) / std::to_string(1 + pick(28));
        fs::create_directories(folder);
        return folder;
    }

    // Lists what lies below the root, either folders or everything else, hidden entries included.
    // The root itself is never among them, so no step renames or removes it.
    std::vector<fs::path> entries(bool folders) const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory() == folders && !it->is_symlink()) {
                found.push_back(it->path());
            }
        }
        // Directory order is up to the file system; sorting makes the choice depend on the seed
        // and the tree alone.
        std::sort(found.begin(), found.end());
        return found;
    }

    std::optional<fs::path> anyEntry(bool folders) {
        const auto found = entries(folders);
        if (found.empty()) {
            return std::nullopt;
        }
        return found[static_cast<std::size_t>(pick(static_cast<int>(found.size())))];
    }

    std::optional<fs::path> anyLog() {
        auto found = entries(false);
        // Looks at the file name only, so a log inside a hidden folder can be chosen too; changing
        // it must leave the list as it is.
        std::erase_if(found,
                      [](const fs::path& p) { return !isSessionLogName(p.filename().string()); });
        if (found.empty()) {
            return std::nullopt;
        }
        return found[static_cast<std::size_t>(pick(static_cast<int>(found.size())))];
    }

    fs::path anyFolder() {
        auto found = entries(true);
        found.push_back(root_);
        return found[static_cast<std::size_t>(pick(static_cast<int>(found.size())))];
    }

    // A folder that is not `folder` nor below it (a folder cannot move into itself).
    fs::path anyFolderOutside(const fs::path& folder) {
        auto found = entries(true);
        // The slash keeps siblings with a common beginning apart: leaving out `moved-1` must not
        // leave out `moved-10`.
        std::erase_if(found, [&](const fs::path& p) {
            const std::string s = p.string();
            return s == folder.string() || s.starts_with(folder.string() + "/");
        });
        found.push_back(root_);
        return found[static_cast<std::size_t>(pick(static_cast<int>(found.size())))];
    }

    fs::path root_;
    std::mt19937 random_;
    int counter_ = 0;
};

TEST(SessionIndex, keptListMatchesAFreshWalkAfterEveryChange) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        TempDir dir;
        const fs::path root = dir / "sessions";
        fs::create_directories(root);
        SessionIndex index;
        double now = kNow;
        // The first refresh takes the one full walk, on an empty tree, so on Linux each later file
        // has to reach the list through notifications.
        index.refresh(root, now);
        SessionTreeChanges changes(root, seed);
        for (int i = 0; i < 250; ++i) {
            const std::string what = changes.step();
            // One second passes per step, 250 in all. The expectation of a single full walk holds
            // only while the default interval between full walks is longer.
            now += 1;
            index.refresh(root, now);
            // Stops at the first difference, so the message names the change that led to it.
            ASSERT_EQ(index.newest(SIZE_MAX), walkSessionFiles(root))
                << "seed " << seed << ", step " << i << ": " << what;
        }
#if defined(__linux__)
        // Every change above was followed by notification, none by walking again.
        EXPECT_TRUE(index.watching());
        EXPECT_EQ(index.counters().fullWalks, 1u);
#endif
    }
}

TEST(SessionIndex, walkingModeGivesTheSameList) {
    TempDir dir;
    const fs::path root = dir / "sessions";
    fs::create_directories(root);
    SessionIndex index(SessionIndexOptions{.watch = false});
    SessionTreeChanges changes(root, 9);
    for (int i = 0; i < 40; ++i) {
        const std::string what = changes.step();
        // The time stands still, and yet each refresh walks: 40 steps, 40 full walks.
        index.refresh(root, kNow);
        ASSERT_EQ(index.newest(SIZE_MAX), walkSessionFiles(root)) << what;
    }
    EXPECT_FALSE(index.watching());
    EXPECT_EQ(index.counters().fullWalks, 40u);
}

TEST(SessionIndex, newestGivesTheFirstOfTheOrder) {
    TempDir dir;
    const fs::path root = dir / "sessions";
    for (int i = 0; i < 5; ++i) {
        codex_test::writeLog(root / "d" / ("rollout-" + std::to_string(i) + ".jsonl"), {},
                             kNow + i);
    }
    SessionIndex index;
    index.refresh(root, kNow);
    const auto all = walkSessionFiles(root);
    EXPECT_EQ(index.newest(2), std::vector<SessionFile>(all.begin(), all.begin() + 2));
    EXPECT_EQ(index.newest(0), std::vector<SessionFile>{});
}

TEST(SessionIndex, followsTheRootAppearingVanishingAndBeingReplaced) {
    TempDir dir;
    const fs::path root = dir / "sessions";
    SessionIndex index;
    index.refresh(root, kNow);
    EXPECT_TRUE(index.newest(10).empty());

    codex_test::writeLog(root / "2025/01/01/rollout-a.jsonl", {"{}"}, kNow);
    index.refresh(root, kNow + 1);
    EXPECT_EQ(index.newest(10), walkSessionFiles(root));
    // Keeps two empty lists from passing as equal.
    ASSERT_EQ(index.newest(10).size(), 1u);

    // On Linux a watch belongs to the folder, not to its path, and moves along with it. The index
    // has to see that another folder now stands at this path, or it would go on listing the old
    // one.
    fs::rename(root, dir / "old-sessions");
    codex_test::writeLog(root / "2025/02/01/rollout-b.jsonl", {"{}"}, kNow);
    index.refresh(root, kNow + 2);
    EXPECT_EQ(relativeNames(index.newest(10), root),
              std::vector<std::string>{"2025/02/01/rollout-b.jsonl"});

    fs::remove_all(root);
    index.refresh(root, kNow + 3);
    EXPECT_TRUE(index.newest(10).empty());

    // A different root starts afresh.
    index.refresh(dir / "old-sessions", kNow + 4);
    EXPECT_EQ(index.newest(10), walkSessionFiles(dir / "old-sessions"));
}

#if defined(__linux__)
TEST(SessionIndex, lostNotificationsLeadToAFullWalk) {
    long limit = 0;
    // Stays 0 when the file cannot be read, which skips the test. So does a limit above 200,000,
    // because the number of writes below grows with it.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    if (limit <= 0 || limit > 200'000) {
        GTEST_SKIP() << "inotify queue limit " << limit;
    }
    TempDir dir;
    const fs::path root = dir / "sessions";
    codex_test::writeLog(root / "d/rollout-a.jsonl", {}, kNow);
    codex_test::writeLog(root / "d/rollout-b.jsonl", {}, kNow);
    SessionIndex index;
    index.refresh(root, kNow);
    ASSERT_EQ(index.counters().fullWalks, 1u);

    // Alternating writes are not merged, so the queue overflows.
    const int a = ::open((root / "d/rollout-a.jsonl").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const int b = ::open((root / "d/rollout-b.jsonl").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Two writes a round make about limit + 20 events: for a limit of 16,384, 8,202 rounds make
    // 16,404.
    for (long i = 0; i < limit / 2 + 10; ++i) {
        ASSERT_EQ(::write(a, "x", 1), 1);
        ASSERT_EQ(::write(b, "y", 1), 1);
    }
    ::close(a);
    ::close(b);
    // The queue is full by now, so the notice of this new folder is dropped; only a walk can find
    // rollout-c.
    codex_test::writeLog(root / "e/rollout-c.jsonl", {}, kNow);

    index.refresh(root, kNow + 1);
    // Just one second has gone by, so this walk comes from the overflow and not from the interval.
    EXPECT_EQ(index.counters().fullWalks, 2u);
    EXPECT_EQ(index.newest(10), walkSessionFiles(root));
    EXPECT_TRUE(index.watching());
}

TEST(SessionIndex, safetyNetWalkCatchesWhatNotificationsCannotShow) {
    TempDir dir;
    const fs::path root = dir / "sessions";
    fs::create_directories(root / "d");
    testing::writeFile(dir / "elsewhere.jsonl", "{}\n");
    // Both names share one file, so text written through either shows in the size of both. This
    // needs writeFile to write into the existing file and not put a new one in its place.
    fs::create_hard_link(dir / "elsewhere.jsonl", root / "d/rollout-linked.jsonl");
    SessionIndex index(SessionIndexOptions{.fullWalkEvery = 600});
    index.refresh(root, kNow);

    // Written through the other name: the watched folder hears nothing.
    testing::writeFile(dir / "elsewhere.jsonl", "{}\n{}\n{}\n");
    // One second short of fullWalkEvery, so no walk yet; at exactly 600 it is due.
    index.refresh(root, kNow + 599);
    EXPECT_EQ(index.counters().fullWalks, 1u);
    index.refresh(root, kNow + 600);
    EXPECT_EQ(index.counters().fullWalks, 2u);
    EXPECT_EQ(index.newest(10), walkSessionFiles(root));
    // Three lines of 3 bytes make 9; the first walk had seen one line, 3 bytes.
    EXPECT_EQ(index.newest(10).at(0).size, 9u);
}
#endif

}  // namespace
}  // namespace nuvro::sources
