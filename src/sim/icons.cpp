/*
 * Assembles icon bitmaps from pieces and saves them as picture files. A slot collects bytes in a
 * pending bitmap with one received bit per byte, and copies it to the shown bitmap only once every
 * bit is set, so a partial upload is never displayed. The file functions are separate from the
 * slot: they take a bitmap, encode it in memory and replace the target by a rename.
 */
#include "sim/icons.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#if NUVRO_SIM_PNG
#include <stb_image_write.h>
#endif

namespace nuvro::sim {
namespace {

// The temporary file sits beside the target because a rename cannot cross file systems. The
// process id in its name keeps two running simulators from writing to the same one.
support::Result<bool, std::string> writeAtomically(const std::filesystem::path& file,
                                                   std::string_view content) {
    auto temporary = file;
    temporary += ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Flushing pushes the buffered bytes out, so a full disk shows up here, before the old
        // file is replaced. A failed open is caught here too, since the stream is then already in
        // a failed state.
        if (!out.flush()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return std::string("cannot write ") + temporary.string();
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return "cannot rename to " + file.string() + ": " + ec.message();
    }
    return true;
}

#if NUVRO_SIM_PNG
std::string pngImage(const IconBitmap& bitmap) {
    std::string png;
    // stb may deliver the image in chunks, passing `&png` back as the context. The lambda captures
    // nothing so that it converts to a C function pointer.
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
    };
    stbi_write_png_to_func(append, &png, kIconSide, kIconSide, 1, bitmap.data(), kIconSide);
    return png;
}
#endif

}  // namespace

PieceResult IconSlot::addPiece(std::int64_t offset, std::span<const std::uint8_t> bytes) {
    // The offset is checked before the subtraction, which therefore cannot wrap. At offset 4090
    // six bytes still fit and seven are rejected.
    if (bytes.empty() || offset < 0 || static_cast<std::uint64_t>(offset) >= kIconBytes ||
        bytes.size() > kIconBytes - static_cast<std::size_t>(offset)) {
        return PieceResult::rejected;
    }
    auto start = static_cast<std::size_t>(offset);
    if (start == 0) {
        // Only the marks are dropped. Old bytes stay in the pending bitmap but do not count until
        // they are overwritten.
        received_.reset();
    }
    std::copy(bytes.begin(), bytes.end(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
    for (std::size_t i = start; i < start + bytes.size(); ++i) {
        received_.set(i);
    }
    // Marks are kept per byte, so repeated or overlapping pieces are not counted twice.
    if (!received_.all()) {
        return PieceResult::stored;
    }
    shownBitmap_ = pending_;
    shown_ = true;
    // The next upload must again cover all 4096 bytes before it replaces this picture.
    received_.reset();
    return PieceResult::completed;
}

void IconSlot::clear() {
    shownBitmap_.fill(0);
    pending_.fill(0);
    received_.reset();
    shown_ = false;
}

void IconSlot::assumeShown() {
    shown_ = true;
}

std::string pgmImage(const IconBitmap& bitmap) {
    std::string image =
        "P5\n" + std::to_string(kIconSide) + " " + std::to_string(kIconSide) + "\n255\n";
    image.append(reinterpret_cast<const char*>(bitmap.data()), bitmap.size());
    return image;
}

support::Result<bool, std::string> writeIconFiles(const std::filesystem::path& dir,
                                                  std::string_view provider,
                                                  const IconBitmap& bitmap) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        return "cannot create " + dir.string() + ": " + ec.message();
    }
    auto base = dir / std::string(provider);
    auto written = writeAtomically(base.string() + ".pgm", pgmImage(bitmap));
#if NUVRO_SIM_PNG
    if (written) {
        written = writeAtomically(base.string() + ".png", pngImage(bitmap));
    }
#endif
    return written;
}

void removeIconFiles(const std::filesystem::path& dir, std::string_view provider) {
    std::error_code ignored;
    auto base = dir / std::string(provider);
    // Both names are tried, even in a build without PNG support, so a picture left by another
    // build goes too.
    std::filesystem::remove(base.string() + ".pgm", ignored);
    std::filesystem::remove(base.string() + ".png", ignored);
}

}  // namespace nuvro::sim
