#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace nuvro::link {

/// A decoded picture: `width` x `height` pixels, row after row from the top, 4 bytes per pixel
/// (red, green, blue, alpha; straight, not premultiplied).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    bool valid() const {
        return width > 0 && height > 0 &&
               rgba.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    }
};

/// Decodes picture files. The app provides one on Qt's image readers; tests use hand-made ones.
/// Called on the session thread.
class PictureLoader {
public:
    virtual ~PictureLoader() = default;
    /// The decoded picture, or absent when the file cannot be read or decoded.
    virtual std::optional<Picture> load(const std::filesystem::path& file) = 0;
};

/// The device's 64 x 64 grey icon: one byte per pixel, row after row, 0 nothing, 255 full ink.
using IconBitmap = std::array<std::uint8_t, 4096>;

/// The 128 x 128 premultiplied RGBA canvas the picture is drawn into before it becomes ink.
struct IconCanvas {
    static constexpr int kSize = 128;
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(std::size_t{kSize} * kSize * 4, 0);
    // The rectangle the picture was drawn into, in canvas pixels.
    double left = 0, top = 0, width = 0, height = 0;
};

/// Draws the picture into a fresh transparent canvas, scaled to fit 120 pixels and centred,
/// replacing what is below it. Downscaling averages the covered source area; upscaling is
/// bilinear.
IconCanvas drawIconCanvas(const Picture& picture);

/// Turns a drawn canvas into the icon bitmap: ink from alpha for a shape on transparency (more
/// than 5 % of the drawn area transparent), else from the difference to the colour near the
/// corners, then reduced 2 x 2.
IconBitmap inkFromCanvas(const IconCanvas& canvas);

/// `drawIconCanvas` then `inkFromCanvas`; absent for an invalid picture.
std::optional<IconBitmap> renderPicture(const Picture& picture);

}  // namespace nuvro::link
