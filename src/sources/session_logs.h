#pragma once

#include "model/usage.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading Codex session logs (JSON Lines) from their ends: the newest rate-limit record and the
// last lifecycle event of a session. Stateless; safe from any thread.

namespace nuvro::sources {

/// Bytes searched from the end of a session log for a rate-limit record.
inline constexpr std::uint64_t kRateLimitTailBytes = 3'000'000;
/// Bytes searched from the end of a session log for its last lifecycle event.
inline constexpr std::uint64_t kActivityTailBytes = 400'000;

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
    static constexpr std::size_t kDefaultBlockBytes = 64 * 1024;
    static constexpr std::size_t kFirstBlockBytes = 8 * 1024;

    /// Opens `file` (regular files only; a FIFO or device would block the caller).
    BackwardLineReader(const std::filesystem::path& file, std::uint64_t byteCount,
                       std::size_t blockBytes = kDefaultBlockBytes);
    ~BackwardLineReader();
    BackwardLineReader(const BackwardLineReader&) = delete;
    BackwardLineReader& operator=(const BackwardLineReader&) = delete;

    /// False when the file could not be opened; it then gives no lines.
    bool opened() const { return fd_ >= 0; }

    /// The next line towards the start of the tail, without its line feed; absent past the
    /// first line or after a read failure. The view stays valid until the next call.
    std::optional<std::string_view> previousLine();

    /// Bytes read from the file so far.
    std::uint64_t bytesRead() const { return bytesRead_; }

private:
    bool readBlock();

    int fd_ = -1;
    std::size_t blockBytes_;
    std::size_t nextBlock_;
    std::uint64_t tailStart_ = 0;  // file offset where the tail begins
    std::uint64_t bufferAt_ = 0;   // file offset of buffer_[head_]
    std::vector<char> buffer_;     // unread-from-the-back bytes live in [head_, tail_)
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::uint64_t bytesRead_ = 0;
    bool finished_ = false;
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

/// Walks the last `tailBytes` of `file` from the last line towards the first and returns the
/// first line that contains the quoted key rate_limits, parses as an object and has a "payload"
/// object holding a "rate_limits" object. A "rate_limits" whose "limit_id" is a text other than
/// "codex" belongs to another limit (a separate model's allowance) and is passed over. Absent when
/// no line qualifies or the file cannot be read. `cost`, when given, is added to.
std::optional<RateLimitRecord> lastRateLimitRecord(const std::filesystem::path& file,
                                                   std::uint64_t tailBytes = kRateLimitTailBytes,
                                                   TailScanCost* cost = nullptr);

/// The activity letter of a session log written `age` seconds ago, from the last lifecycle event
/// (an "event_msg" line whose "payload" . "type" is "task_started", "task_complete", "error" or
/// "turn_aborted") in its last `tailBytes`: 'w' started and age < 120, 't' complete and age <
/// 600, 'e' error and age < 600, otherwise 'i' (also when there is no such event or the file
/// cannot be read). The caller leaves out files older than 1800 s.
char activityLetter(const std::filesystem::path& file, double age,
                    std::uint64_t tailBytes = kActivityTailBytes, TailScanCost* cost = nullptr);

/// Figures from a rate-limit record's "primary" and "secondary" windows (`now` anchors relative
/// reset times): source "Codex logs", observed 0, no plan. Absent when neither window parses.
std::optional<model::ProviderUsage> usageFromRateLimits(const nlohmann::json& rateLimits,
                                                        double now);

}  // namespace nuvro::sources
