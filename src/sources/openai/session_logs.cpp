/*
 * Answers two questions about a session log, its newest rate-limit record and its last lifecycle
 * event, by reading lines from the end and stopping at the first match. BackwardLineReader loads
 * blocks from the back of the file and hands out views into its buffer. The two matchers first run
 * a cheap byte search over each line and parse as JSON only those that could qualify. Read buffers
 * pass from one reader to the next through a per-thread list, so readers on different threads
 * share no buffers.
 */
#include "sources/openai/session_logs.h"

#include "model/utf8.h"
#include "sources/openai/openai_live.h"
#include "support/json_readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace nuvro::sources {
namespace {

constexpr double kWorkingSeconds = 120;
constexpr double kRecentSeconds = 600;

// The early return keeps a possibly null pointer from an empty buffer away from the search below.
const char* lastLineFeed(const char* begin, std::size_t length) {
    if (length == 0) {
        return nullptr;
    }
#if defined(__GLIBC__)
    return static_cast<const char*>(::memrchr(begin, '\n', length));
#else
    for (const char* p = begin + length; p != begin;) {
        if (*--p == '\n') {
            return p;
        }
    }
    return nullptr;
#endif
}

// A plain byte search (Horspool) with its shift table made once: lines are short and many, so a
// search that sets itself up on every call (memmem) or stops at every quote (find) costs more
// than the bytes it looks at.
class Needle {
public:
    // A byte's shift is its distance from its last occurrence to the end of the text, with the
    // final byte left out. For "error", e gives 4, r gives 2, o gives 1 and any other byte 5. The
    // text is viewed, not copied, so it must outlive the needle; the string literals used here do.
    explicit Needle(std::string_view text) : text_(text) {
        shift_.fill(text.size());
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            shift_[static_cast<unsigned char>(text[i])] = text.size() - 1 - i;
        }
    }

    // Compares the window's last byte first. Searching "an error" for "error", the window ends on
    // r, then o, then r, moving by 2 and then 1 to match at 3. The text must not be empty, or n -
    // 1 would wrap around.
    bool in(std::string_view line) const {
        const std::size_t n = text_.size();
        const char last = text_[n - 1];
        for (std::size_t at = 0; at + n <= line.size();) {
            const char c = line[at + n - 1];
            if (c == last && std::memcmp(line.data() + at, text_.data(), n - 1) == 0) {
                return true;
            }
            // The shift is at least 1 because the constructor skips the final byte, so the loop
            // always advances.
            at += shift_[static_cast<unsigned char>(c)];
        }
        return false;
    }

private:
    std::string_view text_;
    std::array<std::size_t, 256> shift_;
};

// The quotes belong to the search text, so a key inside an escaped string, where a backslash comes
// before the closing quote, does not match.
const Needle& rateLimitsKey() {
    static const Needle needle(R"("rate_limits")");
    return needle;
}

const Needle& eventKey() {
    static const Needle needle(R"("event_msg")");
    return needle;
}

// Only these event types end the walk. A line can name one only by holding its text, or by
// spelling it with \u escapes, so lines with neither need no parse.
bool mayNameLifecycleEvent(std::string_view line) {
    static const std::array<Needle, 4> kHints{Needle("task_started"), Needle("task_complete"),
                                              Needle("turn_aborted"), Needle("error")};
    // Looks for a lone backslash first, so that lines without one skip the slower two-character
    // search.
    if (std::memchr(line.data(), '\\', line.size()) != nullptr &&
        line.find(R"(\u)") != std::string_view::npos) {
        return true;
    }
    return std::any_of(kHints.begin(), kHints.end(),
                       [&](const Needle& hint) { return hint.in(line); });
}

// Read buffers kept on this thread between searches: allocating and freeing one per file costs
// more in page faults and heap trimming than reading the few kilobytes most searches need.
std::vector<std::vector<char>>& spareBuffers() {
    // One list per thread, so taking and returning buffers needs no lock.
    thread_local std::vector<std::vector<char>> spare;
    return spare;
}
constexpr std::size_t kSpareBuffers = 4;
constexpr std::size_t kLargestSpareBytes = 1 << 20;

}  // namespace

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer, before its type is known. The
// type is checked on the open descriptor rather than the path, so a file swapped in between cannot
// slip through.
support::UniqueFd openLogFile(const std::filesystem::path& file, struct stat& st) {
    support::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.valid() && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        fd.reset();
    }
    return fd;
}

// pread leaves the descriptor's own position alone and may return fewer bytes than asked, hence
// the loop.
bool readLogBytes(int fd, char* into, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;  // an error, or the file shrank under us
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<std::string> readTailLines(const std::filesystem::path& file, std::uint64_t byteCount) {
    struct stat st {};
    const support::UniqueFd fd = openLogFile(file, st);
    if (!fd.valid()) {
        return {};
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // A 1000-byte file with a byteCount of 400 is read from offset 600; a shorter file is read
    // whole.
    const std::uint64_t start = size > byteCount ? size - byteCount : 0;
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    if (!readLogBytes(fd.get(), bytes.data(), bytes.size(), start)) {
        // After a failed read the result is a single empty line, unlike the empty list for a file
        // that did not open.
        bytes.clear();
    }
    const std::string text = model::repairUTF8(bytes);
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1) {
        lines.push_back(text.substr(from, lf - from));
    }
    lines.push_back(text.substr(from));
    return lines;
}

BackwardLineReader::BackwardLineReader(const std::filesystem::path& file, std::uint64_t byteCount,
                                       std::size_t blockBytes)
    : BackwardLineReader(-1, 0, 0, blockBytes) {
    struct stat st {};
    owned_ = openLogFile(file, st);
    if (!owned_.valid()) {
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    fd_ = owned_.get();
    tailStart_ = size > byteCount ? size - byteCount : 0;
    bufferAt_ = size;
}

BackwardLineReader::BackwardLineReader(int fd, std::uint64_t start, std::uint64_t end,
                                       std::size_t blockBytes)
    : fd_(fd),
      blockBytes_(std::max<std::size_t>(blockBytes, 1)),
      nextBlock_(std::min(kFirstBlockBytes, blockBytes_)),
      tailStart_(std::min(start, end)),
      bufferAt_(end) {
    if (auto& spare = spareBuffers(); !spare.empty()) {
        buffer_ = std::move(spare.back());
        spare.pop_back();
    }
    // A reused buffer still holds old bytes; equal head_ and tail_ mark them as not part of this
    // file.
    head_ = tail_ = buffer_.size();  // no bytes yet; they are filled in from the back
}

BackwardLineReader::~BackwardLineReader() {
    if (auto& spare = spareBuffers();
        spare.size() < kSpareBuffers && buffer_.size() <= kLargestSpareBytes) {
        // Buffers grown past 1 MiB by a long line are freed instead, which bounds what a thread
        // keeps to 4 MiB.
        spare.push_back(std::move(buffer_));
    }
}

// Cuts the last line off the buffered bytes, loading earlier blocks until a line feed or the start
// of the range turns up. A file holding "a\nb\n" gives an empty line at offset 4, "b" at 2, "a" at
// 0, then nothing.
std::optional<std::string_view> BackwardLineReader::previousLine() {
    if (fd_ < 0 || finished_) {
        return std::nullopt;
    }
    for (;;) {
        const char* begin = buffer_.data() + head_;
        if (const char* lf = lastLineFeed(begin, tail_ - head_)) {
            const char* end = buffer_.data() + tail_;
            // The line feed itself becomes the new end, so the next search excludes it.
            tail_ = static_cast<std::size_t>(lf - buffer_.data());
            lineStart_ = bufferAt_ + static_cast<std::uint64_t>(lf + 1 - begin);
            return std::string_view(lf + 1, static_cast<std::size_t>(end - (lf + 1)));
        }
        // An empty range also ends here, giving one empty line.
        if (bufferAt_ == tailStart_) {
            finished_ = true;  // what is left is the first, possibly partial, line
            lineStart_ = bufferAt_;
            return std::string_view(begin, tail_ - head_);
        }
        if (!readBlock()) {
            // The part of a line already buffered is dropped, since its beginning is unknown.
            finished_ = failed_ = true;
            return std::nullopt;
        }
    }
}

// Loads the block just before the buffered bytes. With default sizes a 20000-byte range is read as
// 8192 bytes, then the remaining 11808.
bool BackwardLineReader::readBlock() {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(nextBlock_, bufferAt_ - tailStart_));
    nextBlock_ = std::min(nextBlock_ * 2, blockBytes_);
    if (head_ < want) {
        // Make room in front of the unfinished line: move it to the back of the buffer, growing
        // the buffer geometrically when a line outgrows it.
        const std::size_t kept = tail_ - head_;
        const std::size_t needed = kept + want;
        // With 8192 bytes kept and 16384 wanted, an 8192-byte buffer grows to 24576, and the kept
        // bytes move to its last 8192. Any move invalidates views given out earlier.
        if (buffer_.size() < needed) {
            std::vector<char> bigger(std::max(needed, buffer_.size() * 2));
            if (kept > 0) {
                std::memcpy(bigger.data() + bigger.size() - kept, buffer_.data() + head_, kept);
            }
            buffer_.swap(bigger);
        } else if (kept > 0) {
            // Source and target may overlap here, so memcpy would not do.
            std::memmove(buffer_.data() + buffer_.size() - kept, buffer_.data() + head_, kept);
        }
        head_ = buffer_.size() - kept;
        tail_ = buffer_.size();
    }
    const std::uint64_t offset = bufferAt_ - want;
    if (!readLogBytes(fd_, buffer_.data() + head_ - want, want, offset)) {
        return false;
    }
    // head_ and bufferAt_ move together, and only after a successful read, so bufferAt_ remains
    // the file offset of buffer_[head_].
    head_ -= want;
    bufferAt_ = offset;
    bytesRead_ += want;
    return true;
}

std::optional<nlohmann::json> parseLogLine(std::string_view line) {
    auto parsed = support::parseJSONObject(line);
    // Validity is checked only after a failed parse, so good lines pay nothing for it and valid
    // text that is not an object is not parsed twice.
    if (!parsed && !model::isValidUTF8(line)) {
        parsed = support::parseJSONObject(model::repairUTF8(line));
    }
    return parsed;
}

namespace {

// A line the plain text search let through, parsed (and counted as parsed).
std::optional<nlohmann::json> parseCandidate(std::string_view line, TailScanCost* cost) {
    if (cost != nullptr) {
        // Counted before parsing, so a line that turns out malformed counts too.
        ++cost->linesParsed;
    }
    return parseLogLine(line);
}

}  // namespace

std::optional<RateLimitRecord> rateLimitRecordOf(std::string_view line, TailScanCost* cost) {
    if (!rateLimitsKey().in(line)) {
        return std::nullopt;
    }
    const auto object = parseCandidate(line, cost);
    if (!object) {
        return std::nullopt;
    }
    const nlohmann::json* payload = support::jsonMember(*object, "payload");
    const nlohmann::json* rateLimits =
        payload ? support::jsonMember(*payload, "rate_limits") : nullptr;
    if (rateLimits == nullptr || !rateLimits->is_object()) {
        return std::nullopt;
    }
    // Codex logs one record per limit; another limit's figures must not pass for these.
    const auto limitId = support::jsonText(support::jsonMember(*rateLimits, "limit_id"));
    // A record without a text "limit_id" is accepted.
    if (limitId && *limitId != "codex") {
        return std::nullopt;
    }
    // The object is copied because the parsed line it belongs to ends with this call.
    return RateLimitRecord{
        support::jsonText(support::jsonMember(*object, "timestamp")).value_or(""), *rateLimits};
}

std::optional<LifecycleEvent> lifecycleEventOf(std::string_view line, TailScanCost* cost) {
    if (!eventKey().in(line) || !mayNameLifecycleEvent(line)) {
        return std::nullopt;
    }
    const auto object = parseCandidate(line, cost);
    if (!object) {
        return std::nullopt;
    }
    const nlohmann::json* payload = support::jsonMember(*object, "payload");
    const auto type =
        payload ? support::jsonText(support::jsonMember(*payload, "type")) : std::nullopt;
    if (!type) {
        return std::nullopt;
    }
    // The text search only suggests a candidate; the exact comparison rejects a line that merely
    // mentions "error" in a message, and the backward search goes on.
    if (*type == "task_started") {
        return LifecycleEvent::started;
    }
    if (*type == "task_complete") {
        return LifecycleEvent::complete;
    }
    if (*type == "error") {
        return LifecycleEvent::error;
    }
    if (*type == "turn_aborted") {
        return LifecycleEvent::aborted;
    }
    return std::nullopt;
}

// The limits are exclusive: a started event gives 'w' at 119.9 seconds and 'i' at 120. A negative
// age counts as recent.
char activityLetterFor(std::optional<LifecycleEvent> event, double age) {
    if (!event) {
        return 'i';
    }
    switch (*event) {
        case LifecycleEvent::started:
            return age < kWorkingSeconds ? 'w' : 'i';
        case LifecycleEvent::complete:
            return age < kRecentSeconds ? 't' : 'i';
        case LifecycleEvent::error:
            return age < kRecentSeconds ? 'e' : 'i';
        case LifecycleEvent::aborted:
            return 'i';
    }
    return 'i';
}

std::optional<RateLimitRecord> lastRateLimitRecord(const std::filesystem::path& file,
                                                   std::uint64_t tailBytes, TailScanCost* cost) {
    BackwardLineReader reader(file, tailBytes);
    // Only the value is kept, so a read failure before any match looks the same as a log without a
    // record.
    return searchBackward(reader, rateLimitRecordOf, cost).value;
}

char activityLetter(const std::filesystem::path& file, double age, std::uint64_t tailBytes,
                    TailScanCost* cost) {
    BackwardLineReader reader(file, tailBytes);
    return activityLetterFor(searchBackward(reader, lifecycleEventOf, cost).value, age);
}

std::optional<model::ProviderUsage> usageFromRateLimits(const nlohmann::json& rateLimits,
                                                        double now, double observed) {
    model::ProviderUsage usage;
    usage.source = std::string(kSessionLogSource);
    if (!applyOpenAIWindows(usage, support::jsonMember(rateLimits, "primary"),
                            support::jsonMember(rateLimits, "secondary"), now)) {
        return std::nullopt;
    }
    // Both windows are stamped, even when only one of them was present in the record.
    for (auto* window : {&usage.five, &usage.week}) {
        window->origin = model::Origin::codexLogs;
        window->observed = observed;
    }
    usage.observed = observed;
    return usage;
}

}  // namespace nuvro::sources
