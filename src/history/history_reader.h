#pragma once

#include "history/history_rows.h"
#include "model/usage.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::history {

/// Why a read gave nothing:
enum class ReadProblem {
    notDatabase,  ///< not a regular file, not a database, damaged, or not a usage history
    locked,       ///< another program held the file past the busy timeout
    unreadable,   ///< the file cannot be opened or read (permissions, I/O)
    newer,        ///< a later build's schema
};

struct ReadFailure {
    ReadProblem problem = ReadProblem::unreadable;
    std::string detail;  ///< for people, e.g. "file is not a database"
};

/// Reads the usage history that `HistoryStore` writes, without ever writing it.
///
/// Each read opens the file read-only (`SQLITE_OPEN_READONLY`) and closes it again. While a
/// writer has it open, the read sees the last committed figures through the write-ahead log and
/// never holds the writer up; a file without its log is read as it stands, taking no lock and
/// making no file beside it. A file that is missing reads as empty. Any thread; one object per
/// thread.
class HistoryReader {
public:
    explicit HistoryReader(std::filesystem::path file) : file_(std::move(file)) {}

    /// The rows observed at or after `since` (seconds since 1970) of `provider` (both when
    /// absent), oldest first, then by provider and window. Empty on failure, with `failure` set
    /// until the next read.
    std::vector<HistoryRow> read(double since, std::optional<model::Provider> provider);

    const std::optional<ReadFailure>& failure() const { return failure_; }

private:
    std::filesystem::path file_;
    std::optional<ReadFailure> failure_;
};

}  // namespace nuvro::history
