#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// Owners of SQLite's handles and the few calls the store and the reader share.

namespace nuvro::history {

/// Owns one SQLite connection and closes it when it goes (statements still open keep it alive
/// until they are finalised: `sqlite3_close_v2`). Move-only.
class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) : db_(db) {}
    ~Connection() { reset(); }
    Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            reset();
            db_ = std::exchange(other.db_, nullptr);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }
    void reset();

private:
    sqlite3* db_ = nullptr;
};

/// Owns one prepared statement; finalised when it goes. Move-only.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept {
        if (this != &other) {
            sqlite3_finalize(statement_);
            statement_ = std::exchange(other.statement_, nullptr);
        }
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

/// What a failed SQLite call said: its (extended) result code and the connection's message.
struct SqlError {
    int code = SQLITE_ERROR;
    std::string message;
};

/// The error `code` gave on `db` (null: the code's own text).
SqlError sqlError(sqlite3* db, int code);

/// Prepares `sql` on `db`; the statement, or the error.
std::optional<Statement> prepare(sqlite3* db, const char* sql, SqlError& error);

/// Runs `sql` (one or more statements, no results kept); the error when one failed.
std::optional<SqlError> execute(sqlite3* db, const char* sql);

/// The one integer a statement such as `PRAGMA user_version` answers; absent with `error` set.
std::optional<std::int64_t> queryInteger(sqlite3* db, const char* sql, SqlError& error);

/// Binds an optional integer: SQL NULL when absent.
int bindOptional(sqlite3_stmt* statement, int index, const std::optional<std::int64_t>& value);

}  // namespace nuvro::history
