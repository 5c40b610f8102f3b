#pragma once

#include "model/usage.h"
#include "support/unique_fd.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Reading Codex session logs (JSON Lines) from their ends: the newest rate-limit record and the
// last lifecycle event of a session. Stateless; safe from any thread. `TailCache`
// (session_tail_cache.h) keeps these answers between ticks.

namespace nuvro::sources {

/// Bytes searched from the end of a session log for a rate-limit record.
inline constexpr std::uint64_t kRateLimitTailBytes = 3'000'000;
/// Bytes searched from the end of a session log for its last lifecycle event.
inline constexpr std::uint64_t kActivityTailBytes = 400'000;

/// Opens `file` for reading when it is a regular file (a FIFO or device under a log's name would
/// block the caller) and fills `st` from the open file. Not valid on failure.
support::UniqueFd openLogFile(const std::filesystem::path& file, struct stat& st);

/// Reads exactly `count` bytes at `offset` of `fd`, retrying interrupted reads. False on an
/// error or when the file ends first.
bool readLogBytes(int fd, char* into, std::size_t count, std::uint64_t offset);

/// The lines of the last `byteCount` bytes of `file`, decoded as UTF-8 with ill-formed bytes
/// replaced by U+FFFD and split at every line feed: the first line may be partial, a final line
/// feed gives an empty last line. Empty when the file cannot be opened or is not a regular file;
/// a single empty line for an empty file.
std::vector<std::string> readTailLines(const std::filesystem::path& file, std::uint64_t byteCount);

/// The lines of a file's last `byteCount` bytes, from the last towards the first (the lines of
/// `readTailLines`, not repaired), read backwards in blocks so a search that stops early reads
/// little more than it needed: the first block is small (most searches end in the last few
/// lines) and each next one twice as large, up to `blockBytes`. The file's length is taken once,
/// when it is opened.
///
/// Thread safety: one object, one thread.
class BackwardLineReader {
public:
    static constexpr std::size_t kDefaultBlockBytes = std::size_t{64} * 1024;
    static constexpr std::size_t kFirstBlockBytes = std::size_t{8} * 1024;

    /// Opens `file` (regular files only; a FIFO or device would block the caller).
    BackwardLineReader(const std::filesystem::path& file, std::uint64_t byteCount,
                       std::size_t blockBytes = kDefaultBlockBytes);
    /// Reads the lines of bytes [`start`, `end`) of the open file `fd`, which stays the
    /// caller's: the first of them may be partial when `start` is not where a line begins.
    BackwardLineReader(int fd, std::uint64_t start, std::uint64_t end,
                       std::size_t blockBytes = kDefaultBlockBytes);
    ~BackwardLineReader();
    BackwardLineReader(const BackwardLineReader&) = delete;
    BackwardLineReader& operator=(const BackwardLineReader&) = delete;

    /// False when the file could not be opened; it then gives no lines.
    bool opened() const { return fd_ >= 0; }

    /// The next line towards the start of the tail, without its line feed; absent past the
    /// first line or after a read failure. The view stays valid until the next call.
    std::optional<std::string_view> previousLine();

    /// The file offset where the line last given begins (the start of the range for its first
    /// line, the end of the range for the empty line after a final line feed).
    std::uint64_t lineStart() const { return lineStart_; }

    /// Bytes read from the file so far.
    std::uint64_t bytesRead() const { return bytesRead_; }

    /// True when a read failed (an error, or the file shrank), ending the lines early.
    bool failed() const { return failed_; }

private:
    bool readBlock();

    support::UniqueFd owned_;  // when the reader opened the file itself
    int fd_ = -1;
    std::size_t blockBytes_;
    std::size_t nextBlock_;
    std::uint64_t tailStart_ = 0;  // file offset where the tail begins
    std::uint64_t bufferAt_ = 0;   // file offset of buffer_[head_]
    std::vector<char> buffer_;     // unread-from-the-back bytes live in [head_, tail_)
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t lineStart_ = 0;
    bool finished_ = false;
    bool failed_ = false;
};

/// A log line as a JSON object: parsed as it is, or, when it is not valid UTF-8, after replacing
/// the ill-formed bytes. Absent for anything but an object.
std::optional<nlohmann::json> parseLogLine(std::string_view line);

/// The newest rate-limit record of one session log.
struct RateLimitRecord {
    std::string timestamp;      ///< The line's "timestamp" text; empty when missing or not a text.
    nlohmann::json rateLimits;  ///< Its "payload" . "rate_limits" object.
};

/// What one search of a log cost.
struct TailScanCost {
    std::uint64_t bytesRead = 0;
    std::uint64_t linesParsed = 0;
};

/// The events that end the activity search: the last one sets a session's letter.
enum class LifecycleEvent { started, complete, error, aborted };

/// The rate-limit record `line` holds: the line contains the quoted key rate_limits, parses as
/// an object and has a "payload" object holding a "rate_limits" object whose "limit_id", when it
/// is a text, is "codex" (another text means another limit: a separate model's allowance).
/// Absent for any other line. `cost`, when given, counts the line if it had to be parsed.
std::optional<RateLimitRecord> rateLimitRecordOf(std::string_view line,
                                                 TailScanCost* cost = nullptr);

/// The lifecycle event `line` records: the line contains the quoted word event_msg and its
/// "payload" . "type" is "task_started", "task_complete", "error" or "turn_aborted". Absent for
/// any other line. `cost`, when given, counts the line if it had to be parsed.
std::optional<LifecycleEvent> lifecycleEventOf(std::string_view line, TailScanCost* cost = nullptr);

/// The letter of a session log written `age` seconds ago whose last lifecycle event is `event`:
/// 'w' started and age < 120, 't' complete and age < 600, 'e' error and age < 600, otherwise 'i'
/// (also without an event).
char activityLetterFor(std::optional<LifecycleEvent> event, double age);

/// What a backward search of a range of a log found.
template <typename Value>
struct TailSearch {
    std::optional<Value> value;    ///< From the matching line nearest the end; absent: none.
    std::uint64_t valueAt = 0;     ///< File offset where that line begins.
    std::uint64_t lastLineAt = 0;  ///< Where the range's last (maybe unfinished) line begins.
    bool complete = false;         ///< False when the file could not be read as far as needed.
};

/// Walks `reader`'s lines from the last towards the first and stops at the first for which
/// `match(line, cost)` gives a value. The bytes read are added to `cost` when it is given.
template <typename Match>
auto searchBackward(BackwardLineReader& reader, Match&& match, TailScanCost* cost) {
    using Found = std::invoke_result_t<Match&, std::string_view, TailScanCost*>;
    TailSearch<typename Found::value_type> result;
    bool any = false;
    while (const auto line = reader.previousLine()) {
        if (!any) {
            result.lastLineAt = reader.lineStart();
            any = true;
        }
        if ((result.value = match(*line, cost))) {
            result.valueAt = reader.lineStart();
            break;
        }
    }
    result.complete = any && !reader.failed();
    if (cost != nullptr) {
        cost->bytesRead += reader.bytesRead();
    }
    return result;
}

/// Walks the last `tailBytes` of `file` from the last line towards the first and returns the
/// record of the first line that holds one (`rateLimitRecordOf`). Absent when no line qualifies
/// or the file cannot be read. `cost`, when given, is added to.
std::optional<RateLimitRecord> lastRateLimitRecord(const std::filesystem::path& file,
                                                   std::uint64_t tailBytes = kRateLimitTailBytes,
                                                   TailScanCost* cost = nullptr);

/// The activity letter (`activityLetterFor`) of a session log written `age` seconds ago, from the
/// last lifecycle event (`lifecycleEventOf`) in its last `tailBytes`; 'i' also when the file
/// cannot be read. The caller leaves out files older than 1800 s.
char activityLetter(const std::filesystem::path& file, double age,
                    std::uint64_t tailBytes = kActivityTailBytes, TailScanCost* cost = nullptr);

/// The `source` of figures read from Codex's session logs (the fallback to the live feed).
inline constexpr std::string_view kSessionLogSource = "Codex logs";

/// Figures from a rate-limit record's "primary" and "secondary" windows (`now` anchors relative
/// reset times): source `kSessionLogSource`, origin `codexLogs`, stamped `observed` (when Codex
/// wrote the record; 0 when not known), no plan. Absent when neither window parses.
std::optional<model::ProviderUsage> usageFromRateLimits(const nlohmann::json& rateLimits,
                                                        double now, double observed = 0);

}  // namespace nuvro::sources
