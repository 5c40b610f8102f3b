/*
 * Keeps the usage history in an SQLite file that is opened by the first record or add. Rows pass
 * through commit, which runs write in one transaction and turns to recover when that fails;
 * recover may move the file aside and open a new one. state_ steers this: once it is off, record
 * and add do nothing more. last_, series_ and prunedAt_ mirror what the open file holds or was
 * given, so they must be dropped or reloaded when the file changes. Nothing here takes a lock, so
 * calls on one object must not overlap.
 */
#include "history/history_store.h"

#include "history/store_file.h"
#include "support/activity_log.h"

#include <cmath>
#include <system_error>

namespace nuvro::history {
namespace {

constexpr double kDaySeconds = 86'400;

// Extended result codes carry the primary code in their low byte: 517 & 0xff is 5, SQLITE_BUSY.
// The class chosen here decides in recover whether the file is moved aside or left alone.
StoreProblem problemOf(int code) {
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return StoreProblem::corrupt;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return StoreProblem::locked;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return StoreProblem::unwritable;
        case SQLITE_FULL:
            return StoreProblem::full;
        default:
            return StoreProblem::failed;
    }
}

// Shows a tenth only when there is one: 2.5 becomes 25 and prints "2.5 s", 2.0 becomes 20 and
// prints "2 s".
std::string secondsText(double seconds) {
    const long rounded = std::lround(seconds * 10);
    return std::to_string(rounded / 10) +
           (rounded % 10 != 0 ? "." + std::to_string(rounded % 10) : "") + " s";
}

}  // namespace

HistoryStore::HistoryStore(StoreConfig config) : config_(std::move(config)) {
    // Filled in once here, so log() can call it without a check.
    if (!config_.log) {
        config_.log = [](const std::string& line) { support::activityLog(line); };
    }
}

HistoryStore::~HistoryStore() {
    close();
}

void HistoryStore::log(const std::string& line) const {
    config_.log(line);
}

// The held statements belong to the connection and are released before it. The cached series ids
// go too, since another file may number its windows differently. state_ and last_ are left to the
// caller.
void HistoryStore::close() {
    insertReading_ = Statement();
    insertSeries_ = Statement();
    findSeries_ = Statement();
    db_.reset();
    series_.clear();
}

void HistoryStore::record(const model::UsageSnapshot& snapshot, double now) {
    if (!ensureOpen(now)) {
        return;
    }
    std::vector<HistoryRow> due;
    for (HistoryRow& row : rowsOf(snapshot, now)) {
        const auto found = last_.find(Key{row.provider, row.window});
        if (isDue(found == last_.end() ? std::nullopt : std::optional(found->second), row, now)) {
            due.push_back(std::move(row));
        }
    }
    // With nothing due, a pruning alone is still reason enough for a transaction.
    if (due.empty() && !isPruneDue(prunedAt_, now)) {
        return;
    }
    if (!commit(due, isPruneDue(prunedAt_, now), now)) {
        return;
    }
    // Noted only after the commit, so rows that failed to be written are due again at the next
    // call. If commit had to start a new file, last_ was emptied on the way: the windows not in
    // this batch have no entry and follow at the next record.
    for (const HistoryRow& row : due) {
        last_[Key{row.provider, row.window}] = LastWritten{
            .percent = row.percent, .reset = row.reset, .observed = row.observed, .at = now};
    }
}

// Writes the rows without asking isDue, never prunes, and leaves last_ alone, so record may write
// the same figure again.
bool HistoryStore::add(const std::vector<HistoryRow>& rows, double now) {
    return ensureOpen(now) && commit(rows, false, now);
}

// Runs at most two attempts: the first failure may lead to a new file through recover, the second
// turns the history off. A full disk is handled apart on either attempt, as it leaves the file and
// the open state as they are.
bool HistoryStore::commit(const std::vector<HistoryRow>& rows, bool prune, double now) {
    for (int attempt = 0;; ++attempt) {
        // Asked again on each attempt, because recover reloads prunedAt_ from the new file.
        const auto failure = write(rows, prune && isPruneDue(prunedAt_, now), now);
        if (!failure) {
            return true;
        }
        if (failure->problem == StoreProblem::full) {
            // Room may come back: later writes are tried again, and said nothing more of.
            if (!saidFull_) {
                saidFull_ = true;
                log("usage history: the disk is full; figures are not kept until there is room (" +
                    failure->detail + ")");
            }
            return false;
        }
        if (attempt > 0) {
            close();
            state_ = State::off;
            log("usage history is off: the new " + config_.file.string() + " failed too (" +
                failure->detail + ")");
            return false;
        }
        // This poll's figures go to the new file.
        if (!recover(*failure, now)) {
            return false;
        }
    }
}

// Opening is tried once. After that state_ gives the answer, so a history that is off does not go
// through the checks and the log line at every poll.
bool HistoryStore::ensureOpen(double now) {
    if (state_ != State::unopened) {
        return state_ == State::open;
    }
    if (const auto failure = openFile(now)) {
        return recover(*failure, now);
    }
    state_ = State::open;
    return true;
}

// Goes from the cheap looks at the file to the checks inside it, and only then to changes:
// settings, schema, statements, seed. Every failure leaves the connection closed, as recover
// expects. state_ is not set here; the callers do that from the result.
std::optional<HistoryStore::Failure> HistoryStore::openFile(double now) {
    const auto& file = config_.file;
    std::error_code ignored;
    // An error here needs no handling of its own: if the folder is missing, the open below fails
    // and reports it.
    std::filesystem::create_directories(file.parent_path(), ignored);
    // Taken before the open, which creates a missing file; the seeding at the end still needs to
    // know whether there was one.
    const FileLook look = lookAt(file);
    if (look.exists && !look.regular) {
        return Failure{StoreProblem::corrupt, "is not a regular file"};
    }
    // Reported as corrupt so that recover moves the file aside. The shift rounds down to whole
    // MiB: 5,767,168 bytes (5.5 MiB) reads as 5.
    if (look.bytes > config_.maxBytes) {
        return Failure{StoreProblem::corrupt, "is larger than any usage history (" +
                                                  std::to_string(look.bytes >> 20) + " MiB)"};
    }
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(file.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // SQLite usually hands out a connection even when the open fails, so it is owned before the
    // result is looked at. The error text is then read from it before close() ends it.
    db_ = Connection(raw);
    if (opened != SQLITE_OK) {
        const SqlError error = sqlError(db_.get(), opened);
        close();
        return Failure{problemOf(error.code), "cannot be opened (" + error.message + ")"};
    }
    sqlite3* db = db_.get();
    sqlite3_extended_result_codes(db, 1);
    // SQLite takes milliseconds: 2.5 s becomes 2500. Zero or less means no waiting at all.
    sqlite3_busy_timeout(db, static_cast<int>(config_.busySeconds * 1000));
    // SQLite quietly opens a file it may not write read-only.
    if (sqlite3_db_readonly(db, "main") == 1) {
        close();
        return Failure{StoreProblem::unwritable, "cannot be written"};
    }
    const auto failure = [this](const SqlError& error) {
        close();
        const StoreProblem problem = problemOf(error.code);
        switch (problem) {
            case StoreProblem::corrupt:
                return Failure{problem, "is not a usable database (" + error.message + ")"};
            case StoreProblem::locked:
                return Failure{problem, "was locked by another program for more than " +
                                            secondsText(config_.busySeconds)};
            default:
                return Failure{problem, "cannot be used (" + error.message + ")"};
        }
    };
    SqlError error;
    if (look.bytes > 0) {
        // A truncated or damaged file can look whole until the damaged page is read: read it
        // all once (a year's file takes tens of milliseconds).
        auto check = prepare(db, "PRAGMA quick_check(1)", error);
        if (!check) {
            return failure(error);
        }
        // The check gives a row either way, "ok" or the first problem found, so anything but a row
        // is an error of the read itself.
        const int step = sqlite3_step(check->get());
        if (step != SQLITE_ROW) {
            return failure(sqlError(db, step));
        }
        const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check->get(), 0));
        if (verdict == nullptr || std::string_view(verdict) != "ok") {
            // Copied, because the text belongs to the statement's current row.
            const std::string said = verdict != nullptr ? verdict : "no verdict";
            close();
            return Failure{StoreProblem::corrupt, "is damaged (" + said + ")"};
        }
    }
    const auto version = queryInteger(db, "PRAGMA user_version", error);
    if (!version) {
        return failure(error);
    }
    // Relies on the migrations standing in ascending order. If the last one is 3, a file at 3 or
    // below goes on and one at 4 is refused.
    const int latest = config_.migrations.empty() ? 0 : config_.migrations.back().version;
    // Both checks come before anything is changed, so what is not ours stays as it was.
    if (*version > latest) {
        close();
        return Failure{StoreProblem::newer, "was written by a newer NUVRO Link (schema " +
                                                std::to_string(*version) + ")"};
    }
    const auto tables = queryInteger(db, "SELECT count(*) FROM sqlite_master", error);
    if (!tables) {
        return failure(error);
    }
    // A new or empty file has version 0 and no tables, and passes. Version 0 with even one table
    // or index was made by something else.
    if (*version == 0 && *tables > 0) {
        close();
        return Failure{StoreProblem::corrupt, "is not a usage history (another program's tables)"};
    }
    // WAL: the reader reads while this writes; NORMAL: a power cut may lose the last figures,
    // never the file; the log is cut back to 1 MiB after each checkpoint.
    for (const char* setting : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                                "PRAGMA journal_size_limit = 1048576"}) {
        if (auto failed = execute(db, setting)) {
            return failure(*failed);
        }
    }
    const MigrationResult migrated = migrate(db, config_.migrations);
    // No lock is held between the version check above and the migration, so another process may
    // have raised the schema meanwhile.
    if (migrated.newer) {
        close();
        return Failure{StoreProblem::newer, "was written by a newer NUVRO Link"};
    }
    if (migrated.error) {
        // A step of ours that does not run on a file of ours is no reason to move the file:
        // it stays as the step found it (rolled back) until a build whose steps work.
        if ((migrated.error->code & 0xff) == SQLITE_ERROR) {
            close();
            return Failure{StoreProblem::failed, "cannot be brought to schema " +
                                                     std::to_string(latest) + " (" +
                                                     migrated.error->message + ")"};
        }
        return failure(*migrated.error);
    }
    // Prepared only now, because SQLite resolves table names when it prepares and a new file has
    // its tables only after the migrations.
    for (auto [statement, sql] :
         {std::pair{&insertReading_,
                    "INSERT OR REPLACE INTO readings (series, observed, percent, reset, source) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)"},
          std::pair{&insertSeries_,
                    "INSERT OR IGNORE INTO series (provider, window) VALUES (?1, ?2)"},
          std::pair{&findSeries_, "SELECT id FROM series WHERE provider = ?1 AND window = ?2"}}) {
        auto prepared = prepare(db, sql, error);
        if (!prepared) {
            return failure(error);
        }
        *statement = std::move(*prepared);
    }
    Statement pruned;
    if (auto prepared = prepare(db, "SELECT value FROM meta WHERE key = 'pruned_at'", error)) {
        pruned = std::move(*prepared);
    } else {
        return failure(error);
    }
    const int step = sqlite3_step(pruned.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        return failure(sqlError(db, step));
    }
    // Without a stored time this is 0, which makes a pruning due at the next record.
    prunedAt_ = step == SQLITE_ROW ? static_cast<double>(sqlite3_column_int64(pruned.get(), 0)) : 0;
    // The file's own rows are not consulted, so the first usable figure of each window after an
    // open is written even if it is unchanged.
    last_.clear();
    // Only a file that was not there before is seeded, which includes the one recover starts after
    // a move. The call goes to write rather than commit, so a failure returns to the caller
    // instead of entering recover from within an open.
    if (!look.exists && config_.seed) {
        if (auto seeded = write(config_.seed(now), false, now)) {
            close();
            return seeded;
        }
    }
    return std::nullopt;
}

// Runs the insert, then the lookup. The insert ends with SQLITE_DONE whether it added the window
// or ignored a known one, so the loop goes on to the lookup, whose row carries the id. Must run
// inside write's transaction, whose rollback also empties the cache this fills.
std::optional<std::int64_t> HistoryStore::seriesId(const Key& key, SqlError& error) {
    if (const auto found = series_.find(key); found != series_.end()) {
        return found->second;
    }
    sqlite3* db = db_.get();
    const std::string provider(model::rawValue(key.first));
    for (sqlite3_stmt* statement : {insertSeries_.get(), findSeries_.get()}) {
        // A statement that has been stepped takes no new bindings until it is reset.
        sqlite3_reset(statement);
        sqlite3_bind_text(statement, 1, provider.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, key.second.c_str(), -1, SQLITE_TRANSIENT);
        const int step = sqlite3_step(statement);
        if (step == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(statement, 0);
            sqlite3_reset(statement);
            series_.emplace(key, id);
            return id;
        }
        if (step != SQLITE_DONE) {
            error = sqlError(db, step);
            sqlite3_reset(statement);
            return std::nullopt;
        }
    }
    // Reached only when the insert raised no error and the lookup still found nothing. The corrupt
    // code makes recover move the file aside.
    error = SqlError{SQLITE_CORRUPT, "a window's row vanished"};
    return std::nullopt;
}

// Writes the rows, and the pruning if asked, in one transaction: either all of it lands or none.
// Needs an open connection and the prepared statements. prunedAt_ changes only after the commit.
std::optional<HistoryStore::Failure> HistoryStore::write(const std::vector<HistoryRow>& rows,
                                                         bool prune, double now) {
    sqlite3* db = db_.get();
    const auto failed = [this, db](const SqlError& error) {
        // The error was captured before this runs, so the rollback cannot overwrite it. When BEGIN
        // itself failed there is no transaction to undo, and the rollback's own error is ignored.
        execute(db, "ROLLBACK");
        // Windows added in the rolled-back transaction are gone again.
        series_.clear();
        const StoreProblem problem = problemOf(error.code);
        if (problem == StoreProblem::locked) {
            return Failure{problem, "was locked by another program for more than " +
                                        secondsText(config_.busySeconds)};
        }
        return Failure{problem, "cannot be written (" + error.message + ")"};
    };
    // IMMEDIATE takes the write lock at once, so the wait for another writer happens here and not
    // halfway through the rows.
    if (auto error = execute(db, "BEGIN IMMEDIATE")) {
        return failed(*error);
    }
    SqlError error;
    for (const HistoryRow& row : rows) {
        const auto series = seriesId(Key{row.provider, row.window}, error);
        if (!series) {
            return failed(error);
        }
        sqlite3_stmt* insert = insertReading_.get();
        sqlite3_reset(insert);
        sqlite3_bind_int64(insert, 1, *series);
        sqlite3_bind_int64(insert, 2, row.observed);
        sqlite3_bind_double(insert, 3, row.percent);
        bindOptional(insert, 4, row.reset);
        sqlite3_bind_text(insert, 5, row.source.c_str(), -1, SQLITE_TRANSIENT);
        const int step = sqlite3_step(insert);
        // Reset before the result is judged, so a failed insert is no longer active when the
        // transaction is rolled back.
        sqlite3_reset(insert);
        if (step != SQLITE_DONE) {
            return failed(sqlError(db, step));
        }
    }
    if (prune) {
        // 400 days are 34,560,000 s, so at 1,700,000,000 the cutoff is 1,665,440,000; a row
        // observed exactly then is kept.
        const std::string cutoff =
            std::to_string(static_cast<std::int64_t>(std::floor(now - kKeepDays * kDaySeconds)));
        // The order matters: old readings go first, so the second statement finds the windows left
        // without one. The pruning time is stored in the same transaction, so a rollback leaves
        // the pruning due.
        const std::string sql =
            // One range of the key per window rather than a walk of every row.
            "DELETE FROM readings WHERE series IN (SELECT id FROM series) AND observed < " +
            cutoff +
            ";"
            "DELETE FROM series WHERE NOT EXISTS "
            "(SELECT 1 FROM readings WHERE readings.series = series.id);"
            "INSERT OR REPLACE INTO meta (key, value) VALUES ('pruned_at', " +
            std::to_string(static_cast<std::int64_t>(std::floor(now))) + ");";
        if (auto pruneError = execute(db, sql.c_str())) {
            return failed(*pruneError);
        }
    }
    if (auto commitError = execute(db, "COMMIT")) {
        return failed(*commitError);
    }
    // The time is floored as in the file. A cached id of a deleted window would tie later readings
    // to a series that no longer exists.
    if (prune) {
        prunedAt_ = std::floor(now);
        series_.clear();  // windows without rows went
    }
    return std::nullopt;
}

// Answers true only when a new file is open in place of the failed one; commit then writes its
// rows again. state_ is set to off first, so every early return leaves the history off.
bool HistoryStore::recover(const Failure& failure, double now) {
    close();
    last_.clear();
    const std::string file = config_.file.string();
    state_ = State::off;
    // In these cases the file stays where it is. A full disk met while opening ends the history
    // for this object, whereas commit keeps trying when the disk fills later.
    if (failure.problem == StoreProblem::newer || failure.problem == StoreProblem::failed ||
        failure.problem == StoreProblem::full) {
        log("usage history is off: " + file + " " + failure.detail);
        return false;
    }
    // With no file at the path there is nothing to move aside, and another attempt would meet the
    // same obstacle.
    if (!lookAt(config_.file).exists) {
        log("usage history is off: " + file + " cannot be made (" + failure.detail + ")");
        return false;
    }
    const char* reason = failure.problem == StoreProblem::corrupt  ? "corrupt"
                         : failure.problem == StoreProblem::locked ? "locked"
                                                                   : "unwritable";
    std::string error;
    const auto aside = moveAside(config_.file, reason, now, error);
    if (!aside) {
        log("usage history is off: " + file + " " + failure.detail +
            ", and it cannot be moved aside (" + error + ")");
        return false;
    }
    // Calls openFile directly, so a failure of the new file ends here rather than moving that one
    // aside as well.
    if (const auto again = openFile(now)) {
        close();
        log("usage history is off: " + file + " " + failure.detail + "; it was moved to " +
            aside->filename().string() + ", and a new file cannot be made either (" +
            again->detail + ")");
        return false;
    }
    state_ = State::open;
    log("usage history: " + file + " " + failure.detail + "; moved it to " +
        aside->filename().string() + " and started a new one");
    return true;
}

}  // namespace nuvro::history
