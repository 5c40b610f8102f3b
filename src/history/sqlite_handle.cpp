/*
 * Wraps SQLite's C calls so that a failure comes back as a `SqlError` value instead of a bare
 * code. `prepare` and `execute` turn their codes into errors through `sqlError`, and
 * `queryInteger` builds on `prepare`, so its statement is finalised on every return.
 */
#include "history/sqlite_handle.h"

namespace nuvro::history {

void Connection::reset() {
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
        // Cleared so that a later reset, or the destructor, does not close the same handle twice.
        db_ = nullptr;
    }
}

SqlError sqlError(sqlite3* db, int code) {
    // The connection's message belongs to its last call; without one, the code's own text.
    const char* message = db != nullptr && sqlite3_extended_errcode(db) == code
                              ? sqlite3_errmsg(db)
                              : sqlite3_errstr(code);
    return SqlError{code, message != nullptr ? message : "unknown error"};
}

std::optional<Statement> prepare(sqlite3* db, const char* sql, SqlError& error) {
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        error = sqlError(db, code);
        return std::nullopt;
    }
    return Statement(statement);
}

std::optional<SqlError> execute(sqlite3* db, const char* sql) {
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return sqlError(db, code);
    }
    return std::nullopt;
}

std::optional<std::int64_t> queryInteger(sqlite3* db, const char* sql, SqlError& error) {
    auto statement = prepare(db, sql, error);
    if (!statement) {
        return std::nullopt;
    }
    const int code = sqlite3_step(statement->get());
    if (code != SQLITE_ROW) {
        // A statement that ends without a row gives SQLITE_DONE, which is no error code, so the
        // caller gets SQLITE_ERROR instead.
        error = sqlError(db, code == SQLITE_DONE ? SQLITE_ERROR : code);
        return std::nullopt;
    }
    // The column is read before `statement` is destroyed on return; SQL NULL reads as 0.
    return sqlite3_column_int64(statement->get(), 0);
}

int bindOptional(sqlite3_stmt* statement, int index, const std::optional<std::int64_t>& value) {
    return value ? sqlite3_bind_int64(statement, index, *value)
                 : sqlite3_bind_null(statement, index);
}

}  // namespace nuvro::history
