#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace nuvro::support {

/// What to do about a symbolic link standing at the file's name.
enum class LinkAtName {
    replace,  ///< the link itself is replaced by the new file: nothing is written where it points
    follow,   ///< the file the link points to is replaced, so the link stays a link
};

/// How `writeFileAtomically` writes.
struct AtomicWrite {
    unsigned mode = 0600;  ///< the new file's permissions, in force before any byte is written
    LinkAtName link = LinkAtName::replace;
    bool createFolders = false;  ///< create the folder (and its parents) when missing
    /// The temporary file's name in the same folder; empty gives a fresh unique name. A stale
    /// file of that name (left by a failed write) is removed first.
    std::string tempName;
};

/// The file a write with `LinkAtName::follow` replaces: the file a symbolic link at `file`
/// finally points to, else `file` itself.
std::filesystem::path followedTarget(const std::filesystem::path& file);

/// Replaces `file` with `bytes` in one step, the one way the program writes a whole file:
/// a temporary file in the same folder, created exclusively without following links
/// (O_EXCL | O_NOFOLLOW | O_CLOEXEC), given its mode, written whole and flushed to disk, then
/// renamed over the file, and the folder flushed. A crash leaves the old content or the new,
/// never half of either. Absent on success, else the system's error; no temporary file is left
/// behind on failure.
///
/// Thread safety: shares no state; callers serialise writes of the same file themselves.
std::optional<std::error_code> writeFileAtomically(const std::filesystem::path& file,
                                                   std::string_view bytes, const AtomicWrite& how);

}  // namespace nuvro::support
