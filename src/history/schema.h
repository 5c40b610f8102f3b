#pragma once

#include "history/sqlite_handle.h"

#include <array>
#include <optional>
#include <span>

namespace nuvro::history {

/// One step of the schema: the statements that bring a file from `version - 1` to `version`.
struct Migration {
    int version = 0;
    const char* sql = "";
};

/// Every step, oldest first; a new layout appends a step (never edits an old one), and the
/// file's `PRAGMA user_version` says which it has.
///   series: one row per provider and window ("five", "week", "scoped:<model>"), so a reading
///     names its window in one small integer;
///   readings: a figure as read, keyed by its window and observation time (WITHOUT ROWID: the
///     key is the row, which keeps a year of two providers well under 20 MB and makes a time
///     range of one window a single range of the key);
///   meta: "pruned_at", when old rows were last removed (seconds since 1970).
inline constexpr std::array kMigrations{
    Migration{1,
              "CREATE TABLE series ("
              "  id INTEGER PRIMARY KEY,"
              "  provider TEXT NOT NULL,"
              "  window TEXT NOT NULL,"
              "  UNIQUE (provider, window));"
              "CREATE TABLE readings ("
              "  series INTEGER NOT NULL REFERENCES series (id),"
              "  observed INTEGER NOT NULL,"
              "  percent REAL NOT NULL,"
              "  reset INTEGER,"
              "  source TEXT NOT NULL,"
              "  PRIMARY KEY (series, observed)) WITHOUT ROWID;"
              "CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER) WITHOUT ROWID;"},
};

/// The schema version this build writes and reads.
inline constexpr int kSchemaVersion = kMigrations.back().version;

/// How a migration ended.
struct MigrationResult {
    /// The version the file had before (0: a new or empty file).
    int from = 0;
    /// The file's version is later than the last step's: a newer build wrote it, and it is left
    /// as it is.
    bool newer = false;
    /// The step that failed, rolled back with the version it had before.
    std::optional<SqlError> error;
};

/// Brings the file of `db` to the last version of `steps`, each step in a transaction of its own
/// that also sets `user_version`, so a failed step leaves the file as it was before it. `steps`
/// are in order of version, each one more than the last.
MigrationResult migrate(sqlite3* db, std::span<const Migration> steps = kMigrations);

}  // namespace nuvro::history
