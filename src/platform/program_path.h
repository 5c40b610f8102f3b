#pragma once

#include <filesystem>
#include <optional>

namespace nuvro::platform {

/// The absolute path of the running program as the system reports it (/proc/self/exe on
/// Linux, the loader's path on macOS). When the file was replaced while the app runs (a package
/// upgrade), the path of the new file. Absent when the system cannot say.
std::optional<std::filesystem::path> runningProgramPath();

/// The user's program, the one the desktop entry and the login item start.
inline constexpr char kUserProgram[] = "nuvro-link";
/// The desktop app (tray, windows) that the user's program hands a display session to, and the
/// icon pictures' decoder: the only program that loads Qt's GUI libraries.
inline constexpr char kDesktopProgram[] = "nuvro-link-desktop";
/// Where the desktop program shows the 3D twin's web pages, started while a twin shows.
inline constexpr char kTwinProgram[] = "nuvro-link-twin";

/// Another program of this app, by its file name, found from the running program's folder: in
/// the same folder (a build tree, a macOS bundle), in `../libexec/nuvro-link/` (from an installed
/// `bin/` to the helpers) or in `../../bin/` (from an installed helper back to the user's
/// program). Absent when none of them is an executable file.
std::optional<std::filesystem::path> programBeside(const char* name);

}  // namespace nuvro::platform
