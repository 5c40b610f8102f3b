/*
 * Finds the running executable through the operating system and, starting from its folder, other
 * executables installed with it. The lookup relies on neither the working directory nor PATH, and
 * each failure gives an empty result instead of an exception or a guess.
 */
#include "platform/program_path.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace nuvro::platform {

std::optional<std::filesystem::path> runningProgramPath() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    // Without a buffer the call fails but stores the needed length in size, which the second call
    // then uses.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return std::nullopt;
    }
    std::error_code ec;
    auto path = std::filesystem::weakly_canonical(std::filesystem::path(buffer.data()), ec);
    if (ec || !path.is_absolute()) {
        return std::nullopt;
    }
    return path;
#else
    std::vector<char> buffer(4096);
    // readlink cuts a long target silently and adds no terminator, so a completely filled buffer
    // may hold only part of the path. The size doubles from 4096 until there is room to spare, and
    // the search gives up once 65536 bytes are filled.
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            break;
        }
        if (buffer.size() >= (1u << 16)) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string path(buffer.begin(), buffer.end());
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    // The kernel marks a program file that was unlinked after start; an upgrade puts the new
    // program at the old name, which is the one worth starting next time.
    constexpr std::string_view deleted = " (deleted)";
    std::error_code ec;
    // The existence test comes first so that a program really named with this ending keeps its
    // name. Otherwise "/usr/bin/app (deleted)" loses its last 10 characters.
    if (!std::filesystem::exists(path, ec) && path.size() > deleted.size() &&
        std::string_view(path).substr(path.size() - deleted.size()) == deleted) {
        path.resize(path.size() - deleted.size());
    }
    return std::filesystem::path(path);
#endif
}

std::optional<std::filesystem::path> programBeside(const char* name) {
    const auto self = runningProgramPath();
    if (!self) {
        return std::nullopt;
    }
    const std::filesystem::path folder = self->parent_path();
    // From /usr/bin the second candidate is /usr/libexec/nuvro-link/name; from that folder the
    // third leads back to /usr/bin/name. The first match wins.
    for (const auto& candidate : {folder / name, folder / ".." / "libexec" / "nuvro-link" / name,
                                  folder / ".." / ".." / "bin" / name}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return std::filesystem::weakly_canonical(candidate, ec);
        }
    }
    return std::nullopt;
}

}  // namespace nuvro::platform
