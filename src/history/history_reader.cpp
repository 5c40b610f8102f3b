#include "history/history_reader.h"

#include "history/schema.h"
#include "history/sqlite_handle.h"
#include "history/store_file.h"

#include <cmath>
#include <cstdint>

namespace nuvro::history {
namespace {

constexpr int kBusyMs = 1000;

ReadFailure failureOf(const SqlError& error) {
    switch (error.code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_ERROR:  // no such table: somebody else's database
            return {ReadProblem::notDatabase, error.message};
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {ReadProblem::locked, error.message};
        default:
            return {ReadProblem::unreadable, error.message};
    }
}

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? std::string(text, sqlite3_column_bytes(statement, column))
                           : std::string();
}

}  // namespace

std::vector<HistoryRow> HistoryReader::read(double since, std::optional<model::Provider> provider) {
    failure_.reset();
    const FileLook look = lookAt(file_);
    if (!look.exists) {
        return {};
    }
    // A FIFO or a device at the name would hold the read forever.
    if (!look.regular) {
        failure_ = ReadFailure{ReadProblem::notDatabase, "not a regular file"};
        return {};
    }
    // Without a log there is no writer to share with: read the file as it is, with no lock and
    // no shared-memory index made beside it (a read-only connection would make both).
    const std::string uri =
        fileUri(file_, hasWriteAheadLog(file_) ? "mode=ro" : "mode=ro&immutable=1");
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(
        uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, nullptr);
    const Connection db(raw);
    if (opened != SQLITE_OK) {
        failure_ = failureOf(sqlError(db.get(), opened));
        return {};
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), kBusyMs);
    SqlError error;
    const auto version = queryInteger(db.get(), "PRAGMA user_version", error);
    if (!version) {
        failure_ = failureOf(error);
        return {};
    }
    if (*version == 0) {
        return {};  // made, but nothing written yet
    }
    if (*version > kSchemaVersion) {
        failure_ = ReadFailure{ReadProblem::newer, "written by a newer NUVRO Link"};
        return {};
    }
    // CROSS JOIN keeps the windows outside: one range of the key per window, where the planner
    // left alone walks every reading (30 days of a year: 20 ms against nothing). The order of
    // the rows is made afterwards.
    auto query = prepare(db.get(),
                         "SELECT s.provider, s.window, r.observed, r.percent, r.reset, r.source "
                         "FROM series AS s CROSS JOIN readings AS r ON r.series = s.id "
                         "WHERE r.observed >= ?1 AND (?2 IS NULL OR s.provider = ?2) "
                         "ORDER BY r.observed, s.provider, s.window",
                         error);
    if (!query) {
        failure_ = failureOf(error);
        return {};
    }
    sqlite3_stmt* statement = query->get();
    sqlite3_bind_int64(statement, 1, static_cast<std::int64_t>(std::ceil(since)));
    const std::string wanted = provider ? std::string(model::rawValue(*provider)) : std::string();
    if (provider) {
        sqlite3_bind_text(statement, 2, wanted.c_str(), -1, SQLITE_STATIC);
    }
    std::vector<HistoryRow> rows;
    for (;;) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) {
            break;
        }
        if (step != SQLITE_ROW) {
            failure_ = failureOf(sqlError(db.get(), step));
            return {};
        }
        // A provider this build does not know (a hand-edited file) is left out.
        const auto known = model::providerFrom(columnText(statement, 0));
        if (!known) {
            continue;
        }
        HistoryRow row;
        row.provider = *known;
        row.window = columnText(statement, 1);
        row.observed = sqlite3_column_int64(statement, 2);
        row.percent = sqlite3_column_double(statement, 3);
        if (sqlite3_column_type(statement, 4) != SQLITE_NULL) {
            row.reset = sqlite3_column_int64(statement, 4);
        }
        row.source = columnText(statement, 5);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace nuvro::history
