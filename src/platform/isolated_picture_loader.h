#pragma once

#include "link/icon_render.h"

#include <filesystem>

namespace nuvro::platform {

/// Decodes each picture in a child process, `program --decode-picture FILE` (the desktop
/// program; see `decodePictureCommand`), given `seconds` to answer: a picture that takes longer,
/// eats memory or crashes a decoder costs the device link nothing but the wait, quitting ends the
/// child at once (a tool run gives up when the app quits), and the process that holds the device
/// link loads no image library. Pictures come back at most `kDecodedSide` pixels on their longer
/// side, which is more than the icon's drawing needs.
///
/// Thread safety: as `support::runTool`; the session thread uses this.
class IsolatedPictureLoader final : public link::PictureLoader {
public:
    static constexpr int kDecodedSide = 256;
    static constexpr double kSeconds = 2;

    explicit IsolatedPictureLoader(std::filesystem::path program, double seconds = kSeconds);

    std::optional<link::Picture> load(const std::filesystem::path& file) override;

private:
    std::filesystem::path program_;
    double seconds_;
};

}  // namespace nuvro::platform
