/*
 * Lets a child process decode a picture and rebuilds it from the text the child prints: width,
 * height and base64 pixels, separated by whitespace. Every failure gives the same empty result,
 * without a reason.
 */
#include "platform/isolated_picture_loader.h"

#include "model/base64.h"
#include "support/tool_runner.h"

#include <sstream>
#include <string>

namespace nuvro::platform {

IsolatedPictureLoader::IsolatedPictureLoader(std::filesystem::path program, double seconds)
    : program_(std::move(program)), seconds_(seconds) {}

std::optional<link::Picture> IsolatedPictureLoader::load(const std::filesystem::path& file) {
    // The largest answer: the numbers and the base64 of the largest picture, with room to spare.
    constexpr std::size_t kMaxAnswer =
        std::size_t{kDecodedSide} * kDecodedSide * 4 / 3 * 4 + std::size_t{64} * 1024;
    // With a side of 256 the limit is 349524 + 65536 = 415060 bytes.
    const auto result =
        support::runTool(program_.string(), {"--decode-picture", file.string()}, std::nullopt,
                         {.seconds = seconds_, .outputBytes = kMaxAnswer});
    if (result.status != 0) {
        return std::nullopt;
    }
    std::istringstream answer(result.output);
    int width = 0;
    int height = 0;
    std::string pixels;
    if (!(answer >> width >> height >> pixels) || width <= 0 || height <= 0 ||
        width > kDecodedSide || height > kDecodedSide) {
        return std::nullopt;
    }
    // Four bytes per pixel: a 2 by 3 picture must decode to exactly 24 bytes. The sides were
    // bounded above, so the product stays small.
    auto rgba = model::base64Decode(pixels);
    if (!rgba || rgba->size() != static_cast<std::size_t>(width) * height * 4) {
        return std::nullopt;
    }
    link::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba = std::move(*rgba);
    return picture;
}

}  // namespace nuvro::platform
