#pragma once

#include <string_view>
#include <utility>

namespace nuvro::support {

/// Owns one file descriptor and closes it when it goes (not retried on EINTR: the descriptor is
/// gone either way). Move-only. The one descriptor owner of the program.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    /// Closes the descriptor held, then holds `fd` (-1: nothing).
    void reset(int fd = -1);
    /// Closes now and says whether the close succeeded: a failed close can mean written data
    /// never reached the file. True when nothing was held.
    bool close();
    /// Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

/// Writes all of `bytes` to `fd`, going on after EINTR and short writes; false on any other
/// failure (errno tells which). For descriptors that block; never for non-blocking ones.
bool writeAll(int fd, std::string_view bytes);

/// A pipe whose ends are close-on-exec from birth, so a program started by another thread at
/// the same moment never inherits them, and never on 0, 1 or 2 (possible when the app runs with
/// those closed: a child's dup2 onto such a number would clobber another end). False on failure.
bool makeCloexecPipe(UniqueFd& read, UniqueFd& write);

}  // namespace nuvro::support
