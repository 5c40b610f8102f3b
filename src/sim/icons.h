#pragma once

#include "support/result.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace nuvro::sim {

/// Side of the device's icon picture, pixels.
inline constexpr int kIconSide = 64;
/// Bytes of one icon bitmap: 64 rows of 64 grey pixels, top row first, 0 blank, 255 full ink.
inline constexpr std::size_t kIconBytes = std::size_t{kIconSide} * kIconSide;

using IconBitmap = std::array<std::uint8_t, kIconBytes>;

/// What a received piece did to its icon.
enum class PieceResult {
    stored,     ///< Kept; the icon is not complete yet.
    completed,  ///< This piece completed the bitmap, which is now the one shown.
    rejected,   ///< Outside the bitmap or empty; nothing changed.
};

/// One provider's icon on the device: the bitmap shown, if any, and the one being received.
/// Pieces may come in any order; a piece at offset 0 starts a new upload, so the leftovers of
/// an interrupted one never mix into the next picture.
///
/// Thread safety: one thread at a time.
class IconSlot {
public:
    /// Stores `bytes` at byte `offset` of the bitmap being received. A piece that does not lie
    /// wholly inside the 4096 bytes, or is empty, is rejected.
    PieceResult addPiece(std::int64_t offset, std::span<const std::uint8_t> bytes);

    /// Back to the device's own mark: no custom icon, nothing half received.
    void clear();

    /// Marks a custom icon as shown without a known picture (a device that kept one from before).
    void assumeShown();

    /// A custom icon is shown.
    bool shown() const { return shown_; }
    /// The picture shown; all zero when none was received.
    const IconBitmap& bitmap() const { return shownBitmap_; }
    /// Bytes of the upload in progress received so far.
    std::size_t receivedBytes() const { return received_.count(); }

private:
    IconBitmap shownBitmap_{};
    IconBitmap pending_{};
    std::bitset<kIconBytes> received_;
    bool shown_ = false;
};

/// `bitmap` as a binary PGM picture ("P5", 64x64, maxval 255).
std::string pgmImage(const IconBitmap& bitmap);

/// Writes DIR/<provider>.pgm (and DIR/<provider>.png where PNG support is built in), each through
/// a temporary file and a rename so a viewer never sees half a picture. Creates DIR if needed.
/// Fails with a message naming the file.
support::Result<bool, std::string> writeIconFiles(const std::filesystem::path& dir,
                                                  std::string_view provider,
                                                  const IconBitmap& bitmap);

/// Removes DIR/<provider>.pgm and .png if present; failures are ignored.
void removeIconFiles(const std::filesystem::path& dir, std::string_view provider);

}  // namespace nuvro::sim
