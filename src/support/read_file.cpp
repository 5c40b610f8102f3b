/*
 * Opens a path, checks the open descriptor, then reads to the end under a byte cap. Checking the
 * descriptor instead of the path ensures that the file examined is the file read. The size from
 * fstat is only a first guess, since reading goes on until read returns 0.
 */
#include "support/read_file.h"

#include "support/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace nuvro::support {

Result<std::string, ReadFailure> readRegularFile(const std::filesystem::path& file,
                                                 std::size_t maxBytes) {
    UniqueFd fd;
    do {
        fd.reset(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) {
        return errno == ENOENT || errno == ENOTDIR ? ReadFailure::missing : ReadFailure::unreadable;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return ReadFailure::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        return ReadFailure::notRegular;
    }
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        return ReadFailure::tooLarge;
    }

    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // The file may have grown since fstat: look for more, up to one byte past the cap.
            if (done > maxBytes) {
                return ReadFailure::tooLarge;
            }
            // With a cap of 65536 and a reported size of 0, the buffer grows to 4096, 8192 and so
            // on, and finally to 65537. If that last byte gets filled, the file is over the cap.
            bytes.resize(std::min(maxBytes + 1, std::max<std::size_t>(done * 2, 4096)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReadFailure::unreadable;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done > maxBytes) {
        return ReadFailure::tooLarge;
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace nuvro::support
