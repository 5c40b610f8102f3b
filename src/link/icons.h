#pragma once

#include "link/engine_hooks.h"
#include "link/icon_render.h"
#include "model/usage.h"
#include "support/clock.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::link {

/// The three lines of the icons folder's README.txt.
extern const char* const kIconsReadme;

/// The picture file to use per provider in `dir`: "claude"/"anthropic" and
/// "openai"/"chatgpt"/"codex" with an accepted picture extension (case-insensitive); the last
/// one listed wins. Creates the folder and its README.txt first; failures give no files.
std::map<model::Provider, std::filesystem::path> iconFiles(const std::filesystem::path& dir);

/// "path:mtime:size" (mtime in whole seconds, truncated); absent when the file cannot be
/// looked at.
std::optional<std::string> iconFingerprint(const std::filesystem::path& file);

/// The "icon" data lines of a bitmap: 384-byte pieces in offset order, the last 256 bytes.
std::vector<std::string> iconMessages(model::Provider provider, const IconBitmap& bitmap);

/// The icon pass the session loop runs while the device answers: sends new or changed icon
/// files, clears icons whose file went away, and remembers what it sent.
///
/// Thread safety: runs on the session thread only.
class IconUploader final : public IconPass {
public:
    IconUploader(std::filesystem::path dir, PictureLoader& loader, support::Clock& clock,
                 std::function<void(const std::string&)> log);

    std::optional<SerialError> run(DevicePort& port, IconMemory& memory) override;

private:
    std::filesystem::path dir_;
    PictureLoader& loader_;
    support::Clock& clock_;
    std::function<void(const std::string&)> log_;
};

}  // namespace nuvro::link
