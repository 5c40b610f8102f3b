#pragma once

#include <filesystem>
#include <optional>

namespace nuvro::platform {

/// The absolute path of the running program as the system reports it (/proc/self/exe on
/// Linux, the loader's path on macOS). When the file was replaced while the app runs (a package
/// upgrade), the path of the new file. Absent when the system cannot say.
std::optional<std::filesystem::path> runningProgramPath();

}  // namespace nuvro::platform
