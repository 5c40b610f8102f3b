#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// A generated Codex home for measuring: date folders sessions/YYYY/MM/DD full of session logs
// shaped like Codex's (turns of messages, reasoning, tool calls with large outputs, a rate-limit
// record after every response, now and then another limit's record and text that mentions
// rate_limits), plus a few sessions written in the last minutes and one resumed session in an
// old folder, and optionally large sessions at work right now, deep into long turns. The same
// spec and seed always give the same bytes and times.

namespace nuvro::bench {

struct CorpusSpec {
    std::size_t files = 200;                 ///< Ordinary sessions (older than 40 minutes).
    std::uint64_t minFileBytes = 50'000;     ///< Smallest ordinary session.
    std::uint64_t maxFileBytes = 5'000'000;  ///< Largest ordinary session.
    std::uint64_t totalBytes = 100'000'000;  ///< Aimed-at total of the ordinary sessions.
    std::uint32_t seed = 1;
    double now = 0;  ///< Seconds since 1970; every file time is placed relative to it.
    /// Large sessions written in the last minutes and still at work, deep into long turns: their
    /// last lifecycle event and last rate-limit record lie hundreds of kilobytes from their ends.
    std::size_t busyFiles = 0;
    std::uint64_t busyFileBytes = 10'000'000;  ///< Size of each.
};

struct Corpus {
    std::filesystem::path codexHome;  ///< Holds "sessions".
    std::uint64_t bytes = 0;          ///< Bytes written, all files.
    std::size_t files = 0;            ///< Session logs written, the recent ones included.
    /// The session still working (appended to while measuring): the newest busy one, if any.
    std::filesystem::path working;
};

/// Writes a corpus below `codexHome` (which should not exist yet). Aborts on a write failure.
Corpus generateCorpus(const std::filesystem::path& codexHome, const CorpusSpec& spec);

/// Appends one tool output of about 1 kB to `file`, as Codex does while a turn runs.
void appendToolOutput(const std::filesystem::path& file, double now, std::uint32_t serial);

/// Appends one rate-limit record to `file`, as Codex does after a response.
void appendRateLimitRecord(const std::filesystem::path& file, double now, std::uint32_t serial);

}  // namespace nuvro::bench
