/*
 * Brings a database up through a list of schema steps, each in its own immediate transaction. The
 * file's own `user_version` decides at every step whether to run it, skip it or give up on a file
 * from a later build. Whichever way a step ends early, the transaction is rolled back before the
 * loop moves on or returns.
 */
#include "history/schema.h"

#include <string>

namespace nuvro::history {

MigrationResult migrate(sqlite3* db, std::span<const Migration> steps) {
    MigrationResult result;
    const int latest = steps.empty() ? 0 : steps.back().version;
    bool first = true;
    for (const Migration& step : steps) {
        // The version is read inside the step's transaction, so it cannot change before the
        // step's own write.
        if (auto error = execute(db, "BEGIN IMMEDIATE")) {
            result.error = std::move(error);
            return result;
        }
        SqlError error;
        const auto version = queryInteger(db, "PRAGMA user_version", error);
        if (!version) {
            execute(db, "ROLLBACK");
            result.error = std::move(error);
            return result;
        }
        if (first) {
            result.from = static_cast<int>(*version);
            first = false;
        }
        if (*version > latest) {
            execute(db, "ROLLBACK");
            result.newer = true;
            return result;
        }
        // With steps 1 and 2, a file at version 1 rolls back the first, which wrote nothing, and
        // runs the second.
        if (*version >= step.version) {
            execute(db, "ROLLBACK");
            continue;
        }
        const std::string setVersion = "PRAGMA user_version = " + std::to_string(step.version);
        auto failed = execute(db, step.sql);
        if (!failed) {
            failed = execute(db, setVersion.c_str());
        }
        if (!failed) {
            failed = execute(db, "COMMIT");
        }
        if (failed) {
            execute(db, "ROLLBACK");
            result.error = std::move(failed);
            return result;
        }
    }
    return result;
}

}  // namespace nuvro::history
