/*
 * Replaces a file's whole content by filling a temporary file beside it and renaming that into
 * place. The target is settled first, then its folder, then the temporary file, and the rename
 * happens only after mode, bytes and flush have succeeded. Failed system calls are reported
 * through errno, so the order of cleanup matters.
 */
#include "support/atomic_file.h"

#include "support/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace nuvro::support {
namespace {

namespace fs = std::filesystem;

// EIO stands in when a failed step left errno at zero, since a zero code would read as success.
std::error_code lastError() {
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

}  // namespace

fs::path followedTarget(const fs::path& file) {
    std::error_code ec;
    if (fs::is_symlink(file, ec)) {
        fs::path resolved = fs::weakly_canonical(file, ec);
        if (!ec) {
            return resolved;
        }
    }
    return file;
}

std::optional<std::error_code> writeFileAtomically(const fs::path& file, std::string_view bytes,
                                                   const AtomicWrite& how) {
    const fs::path target = how.link == LinkAtName::follow ? followedTarget(file) : file;
    std::error_code ec;
    // A bare name such as "a.json" has no parent path; "." gives the temporary file and the later
    // folder flush a usable folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (how.createFolders) {
        fs::create_directories(folder, ec);
        if (ec) {
            return ec;
        }
    }

    std::string temp;
    UniqueFd fd;
    errno = 0;
    if (!how.tempName.empty()) {
        temp = (folder / how.tempName).string();
        ::unlink(temp.c_str());  // a copy an earlier failure left; a folder there stays
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    } else {
        temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        // mkostemp writes the chosen name over the X characters in `temp`, which the rename and
        // the unlink then use.
        fd.reset(::mkostemp(temp.data(), O_CLOEXEC | O_NOFOLLOW));
    }
    if (!fd.valid()) {
        return lastError();
    }
    // fchmod is not subject to the umask, and the mode is in force before any byte lands.
    errno = 0;
    const bool written = ::fchmod(fd.get(), static_cast<mode_t>(how.mode)) == 0 &&
                         writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 && fd.close() &&
                         ::rename(temp.c_str(), target.c_str()) == 0;
    if (!written) {
        // Captured first, because the close and unlink that follow may change errno.
        const std::error_code error = lastError();
        fd.reset();
        ::unlink(temp.c_str());
        return error;
    }
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        ::fsync(dir.get());  // best effort: the rename itself already happened
    }
    return std::nullopt;
}

}  // namespace nuvro::support
