#include "sources/openai/session_tail_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace nuvro::sources {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::size_t kFirstPieceBytes = std::size_t{4} * 1024;

FileKey keyOf(const struct stat& st) {
#if defined(__APPLE__)
    const timespec& t = st.st_mtimespec;
#else
    const timespec& t = st.st_mtim;
#endif
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(t.tv_sec) * kNanosPerSecond + t.tv_nsec};
}

// The bytes from `start` up to the first line feed before `end`, read forwards in growing
// blocks: the first line of a tail that begins inside a line. Absent when no line feed comes
// before `end` or a read fails.
std::optional<std::string> lineFrom(int fd, std::uint64_t start, std::uint64_t end,
                                    TailScanCost& cost) {
    std::string text;
    std::size_t block = kFirstPieceBytes;
    for (std::uint64_t at = start; at < end; block *= 2) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block, end - at));
        const std::size_t had = text.size();
        text.resize(had + want);
        if (!readLogBytes(fd, text.data() + had, want, at)) {
            return std::nullopt;
        }
        cost.bytesRead += want;
        at += want;
        if (const void* lf = std::memchr(text.data() + had, '\n', want)) {
            text.resize(static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()));
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace

template <typename Value>
const std::optional<Value>& TailCache<Value>::find(const std::filesystem::path& file) {
    auto it = entries_.find(file.native());
    struct stat st {};
    ++counters_.stats;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        ++counters_.whole;
        if (it != entries_.end()) {
            entries_.erase(it);
        }
        return none_;
    }
    if (it != entries_.end() && it->second.key == keyOf(st)) {
        ++counters_.unchanged;
        it->second.used = true;
        return it->second.value;
    }

    const support::UniqueFd fd = openLogFile(file, st);
    if (!fd.valid()) {
        ++counters_.whole;
        if (it != entries_.end()) {
            entries_.erase(it);
        }
        return none_;
    }
    const FileKey key = keyOf(st);
    if (it == entries_.end()) {
        it = entries_.try_emplace(file.native()).first;
    }
    Entry& entry = it->second;
    entry.used = true;
    if (entry.key == key) {  // the name changed under the stat and back before the open
        ++counters_.unchanged;
        return entry.value;
    }
    TailScanCost cost;
    const bool grown = entry.key && entry.key->sameFile(key) && key.size > entry.key->size;
    if (grown && searchAppended(fd.get(), key.size, entry, cost)) {
        ++counters_.grown;
        entry.key = key;
    } else {
        ++counters_.whole;
        searchWhole(fd.get(), key, entry, cost);
    }
    counters_.bytesRead += cost.bytesRead;
    counters_.linesParsed += cost.linesParsed;
    return entry.value;
}

// False when the appended lines do not settle the answer; `entry` is then left for a whole
// search to overwrite.
template <typename Value>
bool TailCache<Value>::searchAppended(int fd, std::uint64_t size, Entry& entry,
                                      TailScanCost& cost) const {
    const std::uint64_t tailStart = tailStartFor(size);
    // The line unfinished at the last search is read again whole: it may have ended since.
    const std::uint64_t from = entry.lastLineAt;
    if (from < tailStart) {
        return false;  // more was appended than the tail holds
    }
    BackwardLineReader reader(fd, from, size);
    auto found = searchBackward(reader, match_, &cost);
    if (!found.complete) {
        return false;
    }
    if (found.value) {
        entry.value = std::move(found.value);
        entry.valueAt = found.valueAt;
    } else if (from == tailStart) {
        entry.value.reset();  // the new lines were the whole tail
    } else if (entry.value) {
        // Lines before `from` are as they were. The kept line must be one of them and still
        // whole: a tail that begins inside it (or at the start of the piece it was) cuts it.
        const bool whole =
            entry.valueAt < from && (entry.valueAt > tailStart || tailStart == entry.tailStart);
        if (!whole) {
            return false;
        }
    } else if (tailStart != entry.tailStart) {
        // The tail now begins inside a line that was searched only as part of a longer one; its
        // piece is a new line to this search.
        const auto piece = lineFrom(fd, tailStart, from, cost);
        if (!piece) {
            return false;
        }
        entry.value = match_(*piece, &cost);
        entry.valueAt = tailStart;
    }
    entry.tailStart = tailStart;
    entry.lastLineAt = found.lastLineAt;
    return true;
}

template <typename Value>
void TailCache<Value>::searchWhole(int fd, const FileKey& key, Entry& entry,
                                   TailScanCost& cost) const {
    const std::uint64_t tailStart = tailStartFor(key.size);
    BackwardLineReader reader(fd, tailStart, key.size);
    auto found = searchBackward(reader, match_, &cost);
    entry.value = std::move(found.value);
    entry.valueAt = found.valueAt;
    entry.tailStart = tailStart;
    entry.lastLineAt = found.lastLineAt;
    // After a failed read nothing is kept: the next search starts afresh.
    entry.key = found.complete ? std::optional<FileKey>(key) : std::nullopt;
}

template <typename Value>
void TailCache<Value>::forgetUnused() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.used) {
            it->second.used = false;
            ++it;
        } else {
            it = entries_.erase(it);
        }
    }
}

template class TailCache<LifecycleEvent>;
template class TailCache<RateLimitRecord>;

}  // namespace nuvro::sources
