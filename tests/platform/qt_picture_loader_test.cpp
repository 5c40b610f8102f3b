// Icon pictures through Qt's image readers, one file per format this machine's Qt can read.
#include "platform/qt_picture_loader.h"

#include "link/icon_render.h"
#include "testing/hostile_files.h"
#include "testing/temp_dir.h"

#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace nuvro::platform {
namespace {

// 40 x 20, white with a black block on the left half: wide, opaque, high contrast.
QImage sample() {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(4, 4, 12, 12, Qt::black);
    return image;
}

TEST(QtPictureLoader, ReadsEveryFormatQtCanWriteHere) {
    testing::TempDir dir;
    QtPictureLoader loader;
    const auto writable = QImageWriter::supportedImageFormats();
    int tried = 0;
    // Formats icon files may come in; gif and heic Qt reads but cannot write here.
    for (const char* format : {"png", "jpg", "bmp", "webp", "tiff"}) {
        if (!writable.contains(format)) {
            continue;
        }
        ++tried;
        const auto file = dir / (std::string("claude.") + format);
        ASSERT_TRUE(sample().save(QString::fromStdString(file.string()), format)) << format;
        const auto picture = loader.load(file);
        ASSERT_TRUE(picture) << format;
        EXPECT_EQ(picture->width, 40) << format;
        EXPECT_EQ(picture->height, 20) << format;
        // The block's centre is dark, the right half light, whatever the format's losses.
        const auto at = [&](int x, int y) { return picture->rgba[(y * 40 + x) * 4]; };
        EXPECT_LT(at(10, 10), 60) << format;
        EXPECT_GT(at(30, 10), 200) << format;
        const auto bitmap = link::renderPicture(*picture);
        ASSERT_TRUE(bitmap) << format;
        EXPECT_GT(*std::max_element(bitmap->begin(), bitmap->end()), 200) << format;
    }
    EXPECT_GE(tried, 3);  // png, jpg and bmp at least
}

TEST(QtPictureLoader, ReadsSvgWithTransparency) {
    testing::TempDir dir;
    testing::writeFile(dir / "openai.svg",
                       R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)"
                       R"(<circle cx="32" cy="32" r="16" fill="black"/></svg>)");
    const auto picture = QtPictureLoader().load(dir / "openai.svg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 512);
    EXPECT_EQ(picture->rgba[(256 * 512 + 256) * 4 + 3], 255);  // inside the circle
    EXPECT_EQ(picture->rgba[(16 * 512 + 16) * 4 + 3], 0);      // transparent corner
}

// A picture name on something that is no picture file: before anything is decoded the file is
// opened without blocking, checked to be a regular file and capped at 20 MB, or the device link
// (whose thread runs the icon pass) would freeze or read without end.
TEST(QtPictureLoader, NamesOnWhatIsNoPictureFileGiveNothingAtOnce) {
    QtPictureLoader loader;
    for (const auto& c : testing::hostileFiles(21'000'000)) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        c.make(dir / "claude.png");
        const auto [finished, picture] = testing::finishesDespiteFifo(
            dir / "claude.png", [&] { return loader.load(dir / "claude.png"); });
        EXPECT_TRUE(finished) << "blocked";
        EXPECT_FALSE(picture);
    }
}

// A vector picture declares a size of a few dozen units; it is drawn at 512 px on its longer
// side (as the thumbnail tool draws it), never enlarged from the small size.
TEST(QtPictureLoader, DrawsSvgAt512PixelsKeepingItsShape) {
    testing::TempDir dir;
    testing::writeFile(dir / "claude.svg",
                       R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="12">)"
                       R"(<rect x="0" y="0" width="12" height="12" fill="black"/></svg>)");
    const auto picture = QtPictureLoader().load(dir / "claude.svg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 512);
    EXPECT_EQ(picture->height, 256);
    // The square's edge is sharp at the drawn size: no wide blur from enlarging 24 px.
    const auto alpha = [&](int x, int y) { return picture->rgba[(y * 512 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(250, 128), 255);
    EXPECT_EQ(alpha(262, 128), 0);
}

TEST(QtPictureLoader, UndecodableFilesGiveNothing) {
    testing::TempDir dir;
    testing::writeFile(dir / "claude.png", "not a picture");
    testing::writeFile(dir / "claude.svg", "<svg");
    QtPictureLoader loader("");  // no thumbnail tool, as off macOS
    EXPECT_FALSE(loader.load(dir / "claude.png"));
    EXPECT_FALSE(loader.load(dir / "claude.svg"));
    EXPECT_FALSE(loader.load(dir / "missing.png"));
}

TEST(QtPictureLoader, SvgFallsBackToTheThumbnailTool) {
    testing::TempDir dir;
    testing::writeFile(dir / "claude.svg", "<svg");  // the readers refuse it
    // A stand-in for qlmanage: writes the thumbnail the loader then decodes.
    const auto png = dir / "thumb-source.png";
    ASSERT_TRUE(sample().save(QString::fromStdString(png.string()), "png"));
    testing::writeScript(
        dir / "qlmanage",
        "out=\"\"; while [ $# -gt 1 ]; do [ \"$1\" = -o ] && out=\"$2\"; shift; done\n"
        "cp \"" +
            png.string() + "\" \"$out/claude.svg.png\"\n");
    const auto picture = QtPictureLoader((dir / "qlmanage").string()).load(dir / "claude.svg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 40);
}

// The decoding child's answer is outside input too: only a well-formed one of the promised size
// is a picture, and a child that overstays its time is ended.
TEST(IsolatedPictureLoader, TakesOnlyAWellFormedAnswerInTime) {
    testing::TempDir dir;
    const std::string twoByOne = "2 1 AAAA//////8=";  // a black and a white pixel
    const struct {
        const char* name;
        std::string script;
        bool picture;
    } cases[] = {
        {"answer", "echo '" + twoByOne + "'", true},
        {"failed", "echo '" + twoByOne + "'; exit 1", false},
        {"short pixels", "echo '2 1 AAAA'", false},
        {"bad base64", "echo '2 1 ****'", false},
        {"too large", "echo '4096 1 AAAA'", false},
        {"negative", "echo '-2 1 AAAA//////8='", false},
        {"nothing", "true", false},
        {"overstays", "sleep 30", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto program = dir / (std::string("decoder-") + std::to_string(&c - cases));
        testing::writeScript(program, c.script + "\n");
        IsolatedPictureLoader loader(program, 1);
        const auto started = std::chrono::steady_clock::now();
        const auto picture = loader.load(dir / "icon.png");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        ASSERT_EQ(picture.has_value(), c.picture);
        if (picture) {
            EXPECT_EQ(picture->width, 2);
            EXPECT_EQ(picture->height, 1);
            EXPECT_EQ(picture->rgba, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
        }
    }
}

}  // namespace
}  // namespace nuvro::platform
