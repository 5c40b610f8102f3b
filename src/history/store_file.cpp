/*
 * Handles the history file by name, outside SQLite: what is there, how its path is spelled as a
 * URI, and how it is renamed out of the way with its journals. `moveAside` uses `lookAt` to find a
 * free name, so even a dangling link counts as taken.
 */
#include "history/store_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace nuvro::history {

namespace fs = std::filesystem;

FileLook lookAt(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        return {};
    }
    FileLook look{.exists = true, .regular = S_ISREG(info.st_mode)};
    if (look.regular) {
        look.bytes = static_cast<std::uintmax_t>(info.st_size);
    }
    return look;
}

bool hasWriteAheadLog(const fs::path& file) {
    return lookAt(file.string() + "-wal").exists;
}

std::string fileUri(const fs::path& file, const std::string& query) {
    std::string uri = "file:";
    for (const char c : file.string()) {
        // Unsigned, so a byte above 127 formats as two hex digits and is not sign-extended; a
        // space becomes "%20", which with its terminator fills the four chars.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '.' || c == '_' ||
            c == '~') {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return query.empty() ? uri : uri + "?" + query;
}

std::optional<fs::path> moveAside(const fs::path& file, const std::string& reason, double now,
                                  std::string& error) {
    const std::time_t seconds = static_cast<std::time_t>(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string base = file.string() + "." + reason + "-" + stamp;
    std::string aside = base;
    // The first clash gives "-2", the next "-3", and the last name formed is "-99".
    for (int n = 2; lookAt(aside).exists && n < 100; ++n) {
        aside = base + "-" + std::to_string(n);
    }
    // The file goes before its journals, so a failure here returns with all of them still together
    // under the old name.
    if (::rename(file.c_str(), aside.c_str()) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    // A journal left beside the name would be played into the new file as if it were its own.
    for (const char* journal : {"-wal", "-journal"}) {
        ::rename((file.string() + journal).c_str(), (aside + journal).c_str());
    }
    ::unlink((file.string() + "-shm").c_str());
    return fs::path(aside);
}

}  // namespace nuvro::history
