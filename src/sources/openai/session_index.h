#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace nuvro::sources {

/// One Codex session log file as last seen on disk.
struct SessionFile {
    std::filesystem::path path;
    double modified = 0;     ///< Content modification time, seconds since 1970.
    std::uint64_t size = 0;  ///< Length in bytes.

    bool operator==(const SessionFile&) const = default;
};

/// True for the name of a session log: it begins with "rollout-" and ends in ".jsonl".
bool isSessionLogName(std::string_view name);

/// Every session log below `root`, at any depth, from a fresh walk, newest first (equal times in
/// path order). Hidden files are skipped and hidden folders not entered; symbolic links to
/// folders are not followed; only regular files (or links to them) count. One stat per file.
/// Empty when `root` cannot be read.
std::vector<SessionFile> walkSessionFiles(const std::filesystem::path& root);

struct SessionIndexOptions {
    /// Keep the list between calls from change notifications (inotify on Linux). Without it, or
    /// where the platform has none, every `refresh` walks the whole tree.
    bool watch = true;
    /// Seconds between full walks while watching: a safety net for changes notifications cannot
    /// show (writes through a hard link from elsewhere, a link's target changing, writes through
    /// a memory mapping), none of which Codex makes. A walk costs a stat per file, so it is rare.
    double fullWalkEvery = 3600;
};

/// The session logs below one folder, kept between calls so a usage tick does not walk
/// thousands of files. On Linux every folder of the tree is watched; creations, appends, time
/// changes, renames and deletions update the list, new folders are watched (and walked, for
/// files made before the watch) as they appear, and a lost notification (queue overflow), a
/// replaced root or an exhausted watch limit fall back to a full walk.
///
/// Thread safety: none; one owner thread (the usage queue) makes every call.
class SessionIndex {
public:
    struct Counters {
        std::uint64_t fullWalks = 0;  ///< Whole-tree walks so far.
        std::uint64_t stats = 0;      ///< Files stat'ed so far.
        std::uint64_t events = 0;     ///< Change notifications read so far.
    };

    explicit SessionIndex(SessionIndexOptions options = {});
    ~SessionIndex();
    SessionIndex(const SessionIndex&) = delete;
    SessionIndex& operator=(const SessionIndex&) = delete;

    /// Brings the list up to date with `root` (a different root than last time starts afresh);
    /// `now` (steady seconds) times the safety-net walks. Never fails: an unreadable root
    /// gives an empty list.
    void refresh(const std::filesystem::path& root, double now);

    /// The newest `count` files as of the last `refresh`, newest first (equal times in path
    /// order), the same order `walkSessionFiles` gives.
    std::vector<SessionFile> newest(std::size_t count) const;

    /// True while changes are followed by notifications rather than walks.
    bool watching() const;
    const Counters& counters() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuvro::sources
