#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// What the store and the reader ask of the history file before SQLite opens it, and how the
// store moves a file it gave up on out of the way.

namespace nuvro::history {

/// What is at the history file's name.
struct FileLook {
    bool exists = false;
    bool regular = false;      ///< a regular file (not a link, FIFO, folder or device)
    std::uintmax_t bytes = 0;  ///< its size, when regular
};

/// Looks at `file` without following a link or opening it (so a FIFO never blocks).
FileLook lookAt(const std::filesystem::path& file);

/// Whether SQLite's write-ahead log of `file` exists (a writer has the file open, or one ended
/// without cleaning up).
bool hasWriteAheadLog(const std::filesystem::path& file);

/// `file` as a SQLite URI ("file:" and the path, percent-encoded) with `query` after a '?'.
std::string fileUri(const std::filesystem::path& file, const std::string& query);

/// Renames `file`, with its write-ahead and rollback journals, to a name beside it made of the
/// file's, `reason` and the UTC time `now` ("history.sqlite3.corrupt-20250301-140500", a number
/// after a clash), and removes its shared-memory index (SQLite makes it anew). The new name, or
/// absent with `error` set (the folder cannot be written).
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file,
                                               const std::string& reason, double now,
                                               std::string& error);

}  // namespace nuvro::history
