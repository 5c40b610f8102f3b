#pragma once

#include "history/history_rows.h"
#include "history/schema.h"
#include "history/sqlite_handle.h"
#include "model/usage.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace nuvro::history {

/// Why the store gave up on its file, each with what it then does:
enum class StoreProblem {
    corrupt,     ///< not a database, malformed, not a regular file, or far too large: moved aside
    locked,      ///< another program held it past the busy timeout: moved aside
    unwritable,  ///< the file cannot be written: moved aside; in a read-only folder, off
    newer,       ///< a later build's schema: left alone, off
    full,        ///< the disk is full: this write is dropped, later ones are tried
    failed,      ///< any other failure of the disk or the library: off
};

/// No history file this app writes comes near this (a year of two providers takes about
/// 11 MB); a bigger one is not ours to read through.
inline constexpr std::uintmax_t kMaxHistoryBytes = 256u << 20;

struct StoreConfig {
    /// The history file; its folder is made when missing.
    std::filesystem::path file;
    /// Where the store's one line per failure goes; defaults to the activity log.
    std::function<void(const std::string&)> log;
    /// Rows a file the store makes starts with (the demo's past), from the wall-clock time of
    /// the making; none when null.
    std::function<std::vector<HistoryRow>(double now)> seed;
    /// How long a call waits for another program's lock before the file counts as locked.
    double busySeconds = 1;
    std::uintmax_t maxBytes = kMaxHistoryBytes;
    /// The schema's steps (tests give their own to try a later version).
    std::span<const Migration> migrations = kMigrations;
};

/// The local usage history: a SQLite file (WAL, so `HistoryReader` reads while this writes) of
/// the figures the engine publishes, written when a window's figure changes and at most every
/// `kFlatEvery` when it does not, rows older than `kKeepDays` pruned once a day.
///
/// Failures never reach the caller: a corrupt, locked or unwritable file is moved aside (renamed
/// with its reason and the time, e.g. "history.sqlite3.corrupt-20250301-140500") and a new one
/// started, or the store turns itself off (read-only folder, newer schema); either way the log
/// gets exactly one line, and every call afterwards is cheap and quiet.
///
/// Thread safety: none; one thread owns the store (the engine's usage queue). The constructor
/// opens nothing: the first call opens (and checks) the file on the owner's thread.
class HistoryStore {
public:
    explicit HistoryStore(StoreConfig config);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    /// Writes what is due of `snapshot`'s figures (`rowsOf`, `isDue`) at wall-clock `now`, and
    /// prunes old rows when that is due (`isPruneDue`).
    void record(const model::UsageSnapshot& snapshot, double now);

    /// Writes `rows` as they are, in one transaction, replacing rows of the same window and
    /// time (a generated past, a benchmark's year); prunes nothing. False when the store is off
    /// or the write failed (handled as in `record`).
    bool add(const std::vector<HistoryRow>& rows, double now);

    enum class State {
        unopened,  ///< no call yet
        open,
        off,  ///< gave up for the rest of the run
    };
    State state() const { return state_; }

private:
    using Key = std::pair<model::Provider, std::string>;
    struct Failure {
        StoreProblem problem;
        std::string detail;
    };

    bool ensureOpen(double now);
    std::optional<Failure> openFile(double now);
    /// Writes `rows` (and prunes, when `prune` and due), handling a failure; whether it worked.
    bool commit(const std::vector<HistoryRow>& rows, bool prune, double now);
    std::optional<Failure> write(const std::vector<HistoryRow>& rows, bool prune, double now);
    std::optional<std::int64_t> seriesId(const Key& key, SqlError& error);
    /// Handles `failure`: moves the file aside and opens a new one, or turns the store off; logs
    /// the one line. True when a new file is open.
    bool recover(const Failure& failure, double now);
    void close();
    void log(const std::string& line) const;

    StoreConfig config_;
    State state_ = State::unopened;
    bool saidFull_ = false;
    double prunedAt_ = 0;
    std::map<Key, LastWritten> last_;
    std::map<Key, std::int64_t> series_;
    Connection db_;
    // After db_, so they are finalised before it closes.
    Statement insertReading_;
    Statement insertSeries_;
    Statement findSeries_;
};

}  // namespace nuvro::history
