#pragma once

// The few POSIX calls whose form differs between Linux and macOS, kept in one place so the rest
// of the code stays portable.

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro::support {

/// Names the calling thread (cut to the 15 bytes a Linux thread name can hold).
inline void nameThisThread(std::string_view label) {
    const std::string name(label.substr(0, 15));
#if defined(__APPLE__)
    ::pthread_setname_np(name.c_str());  // macOS names only the calling thread
#else
    ::pthread_setname_np(::pthread_self(), name.c_str());
#endif
}

/// The content modification time of a `stat` result.
inline const timespec& modificationTime(const struct stat& st) {
#if defined(__APPLE__)
    return st.st_mtimespec;
#else
    return st.st_mtim;
#endif
}

/// The user of the process at the other end of the connected local socket `fd`; absent when the
/// system cannot tell.
inline std::optional<uid_t> peerUser(int fd) {
#if defined(__APPLE__)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) == 0) {
        return uid;
    }
#else
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
        length == sizeof credentials) {
        return credentials.uid;
    }
#endif
    return std::nullopt;
}

}  // namespace nuvro::support
