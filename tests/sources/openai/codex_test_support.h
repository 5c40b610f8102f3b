#pragma once

#include "testing/temp_dir.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Small builders for Codex session logs in tests.

namespace nuvro::sources::codex_test {

/// The folder holding the checked-in Codex fixtures.
inline std::filesystem::path fixtureDir() {
    return NUVRO_CODEX_FIXTURES;
}

/// Sets a file's modification time to `seconds` since 1970 (whole and fractional part).
inline void setModified(const std::filesystem::path& file, double seconds) {
    const double whole = std::floor(seconds);
    const struct timespec times[2] = {
        {static_cast<time_t>(whole), 0},
        {static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)},
    };
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
        std::abort();
    }
}

/// Writes `lines`, each followed by a line feed, and sets the modification time.
inline void writeLog(const std::filesystem::path& file, const std::vector<std::string>& lines,
                     double modified) {
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += '\n';
    }
    testing::writeFile(file, content);
    setModified(file, modified);
}

/// Appends `text` to `file` in place (the file keeps its identity), as Codex adds to a log.
inline void appendText(const std::filesystem::path& file, std::string_view text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::abort();
    }
    ::close(fd);
}

/// A rate-limit record as Codex writes it (an event_msg of type token_count). `rateLimits`
/// defaults to a 5-hour window at `fivePct` and a weekly one at 50 %.
inline std::string rateLimitLine(const std::string& timestamp, double fivePct,
                                 nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json rateLimits = {
        {"primary", {{"used_percent", fivePct}, {"window_minutes", 300}}},
        {"secondary", {{"used_percent", 50.0}, {"window_minutes", 10080}}},
    };
    rateLimits.update(extra);
    nlohmann::json line = {
        {"type", "event_msg"},
        {"payload", {{"type", "token_count"}, {"rate_limits", rateLimits}}},
    };
    if (!timestamp.empty()) {
        line["timestamp"] = timestamp;
    }
    return line.dump();
}

/// A lifecycle or other event line ("task_started", "task_complete", "error", ...).
inline std::string eventLine(const std::string& type) {
    return nlohmann::json{{"timestamp", "2025-06-15T10:00:00.000Z"},
                          {"type", "event_msg"},
                          {"payload", {{"type", type}}}}
        .dump();
}

}  // namespace nuvro::sources::codex_test
