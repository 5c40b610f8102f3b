#pragma once

// What the history's tests share: snapshots as a source gives them, a captured log, direct
// looks into a history file, and the other programs a store meets (one holding a lock, a user
// who may not write).

#include "history/history_rows.h"
#include "history/history_store.h"
#include "model/usage.h"

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nuvro::history::testing {

/// A snapshot with Claude's 5-hour and weekly figures (and OpenAI's the same when `openai`),
/// read at `observed`, resetting at the end of the 5-hour and 7-day spans since 1970 that hold
/// `observed`.
model::UsageSnapshot snapshot(double five, double week, double observed, bool openai = false);

/// The store's log lines, kept for the test.
class Log {
public:
    std::function<void(const std::string&)> sink();
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

/// A store on `file` logging to `log`, with a busy timeout short enough for tests.
std::unique_ptr<HistoryStore> makeStore(const std::filesystem::path& file, Log& log,
                                        double busySeconds = 0.2);

/// Runs `sql` on `file` (made when missing) with a connection of the test's own; fails the test
/// on an error.
void runSql(const std::filesystem::path& file, const std::string& sql);
/// The one integer `sql` answers on `file`, or -1 on an error.
long long queryNumber(const std::filesystem::path& file, const std::string& sql);

/// Names, sizes and modification times of everything in `folder`: equal before and after, a
/// reader left no trace there.
std::vector<std::string> folderListing(const std::filesystem::path& folder);

/// Every row of `file` since the beginning of time, through the reader.
std::vector<HistoryRow> allRows(const std::filesystem::path& file);

/// Another process that opens `file` and runs `sql` (say "BEGIN EXCLUSIVE"), then holds what it
/// took until this object goes (at most 60 s).
class LockHolder {
public:
    LockHolder(const std::filesystem::path& file, const std::string& sql);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    /// Whether the process holds it now (it said so within 20 s).
    bool holding() const { return holding_; }

private:
    int pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

/// Runs `body` as a user who may write nothing of root's: in a child process as "nobody" when
/// the test runs as root (who may write anywhere), else here. What `body` returned.
std::string asUnprivileged(const std::function<std::string()>& body);

}  // namespace nuvro::history::testing
