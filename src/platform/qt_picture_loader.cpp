/*
 * Turns picture files into plain RGBA pixels, either for a caller in the same process or as a line
 * of text for a parent process. Both ways go through load(), which tries Qt's readers first and,
 * for an SVG they cannot open, an external thumbnail tool whose PNG goes through the same
 * decoding. The command form then limits the size and writes width, height and encoded pixels to
 * the given stream.
 */
#include "platform/qt_picture_loader.h"

#include "model/base64.h"
#include "model/unicode_text.h"
#include "support/read_file.h"
#include "support/tool_runner.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace nuvro::platform {
namespace {

// Vector pictures are drawn at this size (their longer side), as the thumbnail tool draws them,
// rather than at the few dozen units they usually declare.
constexpr int kVectorSide = 512;

std::optional<link::Picture> decode(const std::filesystem::path& file) {
    // The file is opened and checked here, not by the image reader: a FIFO or device named like
    // a picture would otherwise block the device link, and a huge file would be read whole.
    auto bytes = support::readRegularFile(file, support::kPictureFileLimit);
    if (!bytes) {
        return std::nullopt;
    }
    // QBuffer only points at data, and the reader only at the buffer, so both must stay alive
    // until read() has returned.
    QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, such as a camera's rotation tag, so width and
    // height are taken from the upright image.
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (format == "svg" || format == "svgz") {
        // The scaled size has to be set before read(), so that the drawing is rendered sharply at
        // that size and not enlarged afterwards. A declared 24 by 12 becomes 512 by 256. Without a
        // usable declared size the reader's own default stands.
        const QSize declared = reader.size();
        if (declared.isValid() && !declared.isEmpty()) {
            reader.setScaledSize(declared.scaled(kVectorSide, kVectorSide, Qt::KeepAspectRatio));
        }
    }
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return std::nullopt;
    }
    // Readers return various pixel layouts. This one stores the bytes in the order R, G, B, A on
    // every machine, which the row copy below depends on.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    link::Picture picture;
    picture.width = image.width();
    picture.height = image.height();
    picture.rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
    const size_t rowBytes = static_cast<size_t>(picture.width) * 4;
    // Rows are copied one at a time because QImage may pad its lines, while the result is packed:
    // a width of 3 takes exactly 12 bytes per row.
    for (int y = 0; y < picture.height; ++y) {
        std::memcpy(picture.rgba.data() + y * rowBytes, image.constScanLine(y), rowBytes);
    }
    return picture;
}

}  // namespace

QtPictureLoader::QtPictureLoader(std::string qlmanage) : qlmanage_(std::move(qlmanage)) {}

std::optional<link::Picture> QtPictureLoader::load(const std::filesystem::path& file) {
    if (auto picture = decode(file)) {
        return picture;
    }
    // Only an SVG is worth a second try. The extension is compared in lower case, so "ICON.SVG"
    // qualifies too.
    if (qlmanage_.empty() || model::asciiLowered(file.extension().string()) != ".svg") {
        return std::nullopt;
    }
    std::error_code ec;
    const auto folder =
        std::filesystem::temp_directory_path(ec) / ("nuvro_svg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder, ec);
    support::runTool(qlmanage_, {"-t", "-s", "512", "-o", folder.string(), file.string()});
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (model::asciiLowered(it->path().filename().string()).ends_with(".png")) {
            return decode(it->path());
        }
    }
    return std::nullopt;
}

int decodePictureCommand(const std::filesystem::path& file, std::FILE* out) {
    auto picture = QtPictureLoader().load(file);
    if (!picture) {
        return 1;
    }
    // This QImage borrows the pixels without copying them, so picture must outlive it.
    QImage image(picture->rgba.data(), picture->width, picture->height, picture->width * 4,
                 QImage::Format_RGBA8888);
    if (picture->width > IsolatedPictureLoader::kDecodedSide ||
        picture->height > IsolatedPictureLoader::kDecodedSide) {
        image =
            image.scaled(IsolatedPictureLoader::kDecodedSide, IsolatedPictureLoader::kDecodedSide,
                         Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Smooth scaling may return another pixel format, for example one with premultiplied alpha, so
    // the layout is set again before the bytes are copied.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(image.width()) * image.height() * 4);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(rgba.data() + y * rowBytes, image.constScanLine(y), rowBytes);
    }
    const std::string line = std::to_string(image.width()) + " " + std::to_string(image.height()) +
                             " " + model::base64Encode(rgba) + "\n";
    // The stream may buffer the line, so a failed write can show up only at the flush. Both must
    // succeed for status 0.
    return std::fputs(line.c_str(), out) >= 0 && std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace nuvro::platform
