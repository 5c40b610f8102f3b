#pragma once

#include "sources/openai/session_logs.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro::sources {

/// What one stat says about a file: which file it is and whether it changed.
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  ///< Content modification time, nanoseconds since 1970.

    bool operator==(const FileKey&) const = default;
    bool sameFile(const FileKey& other) const {
        return device == other.device && inode == other.inode;
    }
};

/// What a `TailCache` did so far.
struct TailCacheCounters {
    std::uint64_t unchanged = 0;  ///< Searches answered after one stat, reading nothing.
    std::uint64_t grown = 0;      ///< Searches that read only what was appended.
    std::uint64_t whole = 0;      ///< Searches of the whole tail (or tries: unreadable files).
    std::uint64_t stats = 0;      ///< Files stat'ed to tell whether they changed.
    std::uint64_t bytesRead = 0;
    std::uint64_t linesParsed = 0;
};

/// The answer of one tail search (the line nearest the end of a log's last `tailBytes` that
/// `match` accepts), kept per log so a usage tick does not read again what it read before:
/// - same file (device and inode), size and modification time: the kept answer, after one stat;
/// - same file, larger: only the lines from the one left unfinished at the last search to the new
///   end are searched; a match there is the answer, else the kept answer stands while its line
///   still lies whole inside the new tail (a kept "none" also reads the piece of the line the tail
///   now begins in, which was never a line of its own before);
/// - anything else (another file under the name, shrunk, rewritten in place, unreadable before):
///   the whole tail is searched, as without the cache.
/// For logs that only grow by appending, as Codex writes them, the answers are exactly those of a
/// fresh search.
///
/// Thread safety: none; one owner thread (the usage queue) makes every call.
template <typename Value>
class TailCache {
public:
    using Match = std::optional<Value> (*)(std::string_view line, TailScanCost* cost);

    using Counters = TailCacheCounters;

    TailCache(Match match, std::uint64_t tailBytes) : match_(match), tailBytes_(tailBytes) {}

    /// The value of the last line of `file`'s tail that the match accepts; absent when none does
    /// or the file cannot be read. The reference stays valid until the next call.
    const std::optional<Value>& find(const std::filesystem::path& file);

    /// Forgets the files not searched since the last call, so only the files of the last round
    /// of searches are kept.
    void forgetUnused();

    const Counters& counters() const { return counters_; }
    /// Files whose answer is kept.
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::optional<FileKey> key;    // absent: nothing usable kept (the last read failed)
        std::uint64_t tailStart = 0;   // file offset where the searched tail began
        std::uint64_t lastLineAt = 0;  // where its last, maybe unfinished, line began
        std::optional<Value> value;
        std::uint64_t valueAt = 0;  // where the line that gave `value` begins
        bool used = true;           // searched since the last forgetUnused
    };

    std::uint64_t tailStartFor(std::uint64_t size) const {
        return size > tailBytes_ ? size - tailBytes_ : 0;
    }
    bool searchAppended(int fd, std::uint64_t size, Entry& entry, TailScanCost& cost) const;
    void searchWhole(int fd, const FileKey& key, Entry& entry, TailScanCost& cost) const;

    Match match_;
    std::uint64_t tailBytes_;
    std::map<std::string, Entry, std::less<>> entries_;
    Counters counters_;
    std::optional<Value> none_;
};

extern template class TailCache<LifecycleEvent>;
extern template class TailCache<RateLimitRecord>;

}  // namespace nuvro::sources
