#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nuvro::ui {

/// Reads one environment variable: none when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

/// Whether Qt Quick should draw the app's windows with its own software renderer rather than
/// through OpenGL: where OpenGL would be drawn in software anyway, because `env` asks Mesa for it
/// (LIBGL_ALWAYS_SOFTWARE, or GALLIUM_DRIVER naming llvmpipe or softpipe) or `dri` (the folder of
/// the machine's DRM devices, missing on most virtual machines) holds no GPU's render node. Never
/// when `env` sets QT_QUICK_BACKEND or QSG_RHI_BACKEND: Qt follows the user's choice.
bool drawsInSoftware(const EnvironmentLookup& env, const std::filesystem::path& dri);

/// Picks the renderer by `drawsInSoftware` for this process and machine. Call before the first
/// Qt Quick window is made.
void chooseQuickRenderer();

}  // namespace nuvro::ui
