#pragma once

#include "link/icon_render.h"
#include "platform/isolated_picture_loader.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace nuvro::platform {

/// Decodes icon pictures with Qt's image readers (PNG, JPEG, GIF, BMP, SVG, and WebP/TIFF with
/// Qt's image-format plugins). On macOS an SVG the readers cannot open is rendered by Quick
/// Look's `qlmanage` into a private temporary folder first.
///
/// Thread safety: Qt's image readers may run on any thread; the session thread uses this.
class QtPictureLoader final : public link::PictureLoader {
public:
    /// `qlmanage` is the thumbnail tool's path; empty skips the fallback (every platform but
    /// macOS).
    explicit QtPictureLoader(std::string qlmanage =
#if defined(__APPLE__)
                                 "/usr/bin/qlmanage"
#else
                                 ""
#endif
    );

    std::optional<link::Picture> load(const std::filesystem::path& file) override;

private:
    std::string qlmanage_;
};

/// The child's side of `IsolatedPictureLoader`: decodes `file` with `QtPictureLoader`, scales it
/// down to at most `kDecodedSide` pixels on its longer side and prints one line, "W H " and the
/// RGBA pixels in base64. Needs a QGuiApplication. The exit status: 0, or 1 when the picture
/// cannot be used.
int decodePictureCommand(const std::filesystem::path& file, std::FILE* out);

}  // namespace nuvro::platform
