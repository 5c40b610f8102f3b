#pragma once

#include "support/result.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace nuvro::support {

/// Why `readRegularFile` gave no bytes.
enum class ReadFailure {
    missing,     ///< nothing at the path (or a folder on the way is missing)
    notRegular,  ///< a folder, FIFO, socket or device: reading it could block or never end
    tooLarge,    ///< larger than the caller's cap (also when it grew past it while being read)
    unreadable,  ///< anything else: no permission, an I/O error
};

/// The whole content of `file`, the one way the program reads a file that another program
/// writes. The file is opened without blocking (a FIFO planted at the path cannot hold the
/// caller), must be a regular file (a symbolic link to one is fine), and is read only when it
/// holds at most `maxBytes`.
///
/// Thread safety: shares no state; safe from any thread.
Result<std::string, ReadFailure> readRegularFile(const std::filesystem::path& file,
                                                 std::size_t maxBytes);

/// Sizes callers cap their files at.
inline constexpr std::size_t kSignInFileLimit = std::size_t{1} << 20;    // 1 MiB: sign-in files
inline constexpr std::size_t kSettingsFileLimit = std::size_t{1} << 20;  // 1 MiB
inline constexpr std::size_t kHistoryFileLimit = std::size_t{16} << 20;  // 16 MiB
inline constexpr std::size_t kPictureFileLimit = 20'000'000;             // icon pictures

}  // namespace nuvro::support
