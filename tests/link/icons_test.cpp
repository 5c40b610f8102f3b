// Device icons: choosing files, drawing pictures into ink, and the pass that sends them.
#include "link/icons.h"

#include "link/fake_device.h"
#include "model/base64.h"
#include "model/receive.h"
#include "model/wire.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <map>

namespace nuvro::link {
namespace {

using model::Provider;

Picture solid(int w, int h, std::array<std::uint8_t, 4> rgba) {
    Picture p{w, h, {}};
    for (int i = 0; i < w * h; ++i) {
        p.rgba.insert(p.rgba.end(), rgba.begin(), rgba.end());
    }
    return p;
}

// The right and bottom edges are excluded: 16 to 48 paints 32 pixels. Nothing is clipped, so the
// rectangle must lie inside the picture.
void paint(Picture& p, int x0, int y0, int x1, int y1, std::array<std::uint8_t, 4> rgba) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            std::copy(rgba.begin(), rgba.end(), p.rgba.begin() + (y * p.width + x) * 4);
        }
    }
}

// Names match whatever their case, and "chatgpt" stands for openai. The other four files must be
// passed over: a wrong extension, a longer name, an unknown name and no extension at all. The same
// call also writes the README into the folder.
TEST(IconFiles, NamesAliasesAndExtensions) {
    testing::TempDir dir;
    for (const char* name :
         {"Claude.PNG", "claude.txt", "claude-old.png", "ChatGPT.webp", "notes.png", "openai"}) {
        testing::writeFile(dir / name, "x");
    }
    const auto files = iconFiles(dir.path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at(Provider::claude), dir / "Claude.PNG");
    EXPECT_EQ(files.at(Provider::openai), dir / "ChatGPT.webp");
    EXPECT_EQ(testing::readFile(dir / "README.txt"), kIconsReadme);
    EXPECT_EQ(std::string(kIconsReadme).find("Put a picture called claude.png"), 0u);
}

TEST(IconFiles, AnthropicMeansClaudeAndTheFolderIsMade) {
    testing::TempDir dir;
    const auto icons = dir / "NUVRO Icons";
    testing::writeFile(icons / "anthropic.jpg", "x");
    EXPECT_EQ(iconFiles(icons).at(Provider::claude), icons / "anthropic.jpg");
    EXPECT_TRUE(iconFiles(dir / "a-file-not-a-folder" / "x").empty());
}

TEST(IconFingerprint, PathTimeAndSize) {
    testing::TempDir dir;
    testing::writeFile(dir / "claude.png", "12345");
    // The second entry is the modification time. Its 0.9 s must be cut off, not rounded up to
    // 1735689601, and the final 5 is the size of "12345".
    const timeval times[2] = {{1'735'689'600, 0}, {1'735'689'600, 900'000}};
    ASSERT_EQ(::utimes((dir / "claude.png").c_str(), times), 0);
    EXPECT_EQ(iconFingerprint(dir / "claude.png"), (dir / "claude.png").string() + ":1735689600:5");
    EXPECT_FALSE(iconFingerprint(dir / "missing.png"));
}

TEST(IconRender, WidePictureIsScaledTo120AndCentred) {
    // The longer side sets the scale: 120 / 1000 = 0.12, so 500 becomes 60. On the 128-pixel
    // canvas that leaves (128 - 120) / 2 = 4 at the left and (128 - 60) / 2 = 34 at the top. The
    // alpha checks below sit on both sides of those edges.
    const auto canvas = drawIconCanvas(solid(1000, 500, {0, 0, 0, 255}));
    EXPECT_DOUBLE_EQ(canvas.width, 120);
    EXPECT_DOUBLE_EQ(canvas.height, 60);
    EXPECT_DOUBLE_EQ(canvas.left, 4);
    EXPECT_DOUBLE_EQ(canvas.top, 34);
    const auto alphaAt = [&](int x, int y) { return canvas.rgba[(y * 128 + x) * 4 + 3]; };
    EXPECT_EQ(alphaAt(4, 34), 255);
    EXPECT_EQ(alphaAt(123, 93), 255);
    EXPECT_EQ(alphaAt(3, 34), 0);
    EXPECT_EQ(alphaAt(4, 33), 0);
    EXPECT_EQ(alphaAt(124, 93), 0);
    EXPECT_EQ(alphaAt(123, 94), 0);
}

TEST(IconRender, ShapeOnTransparencyTakesInkFromAlpha) {
    // A small picture is enlarged too: 120 / 64 = 1.875. The square's edges land at 16 x 1.875 + 4
    // = 34 and 48 x 1.875 + 4 = 94 on the canvas, and the bitmap has half the canvas's resolution.
    Picture logo = solid(64, 64, {0, 0, 0, 0});
    paint(logo, 16, 16, 48, 48, {0, 0, 0, 255});  // black square, 75 % of the area clear
    const auto bitmap = renderPicture(logo);
    ASSERT_TRUE(bitmap);
    // The square covers canvas 34..94, i.e. bitmap 17..47, at full ink; the rest is empty.
    EXPECT_EQ((*bitmap)[32 * 64 + 32], 255);
    EXPECT_EQ((*bitmap)[2 * 64 + 2], 0);
    EXPECT_EQ((*bitmap)[32 * 64 + 10], 0);
}

TEST(IconRender, PhotoTakesInkFromTheDifferenceToItsCorners) {
    // At 120 pixels the scale is 1, so a photo coordinate moves by 4 and is then halved. The dark
    // square covers bitmap 22 to 42 and the grey one 47 to 57, which puts the samples at 30 and 52
    // well inside. Against the corners' 200 the differences are 180 and 90, hence 1 and 0.5.
    Picture photo = solid(120, 120, {200, 200, 200, 255});
    paint(photo, 40, 40, 80, 80, {20, 20, 20, 255});       // the strongest difference
    paint(photo, 90, 90, 110, 110, {110, 110, 110, 255});  // half as strong
    const auto bitmap = renderPicture(photo);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ((*bitmap)[30 * 64 + 30], 255);  // 1.15 x 1, capped
    EXPECT_EQ((*bitmap)[52 * 64 + 52], 147);  // 0.5 x 1.15 x 255 = 146.6
    EXPECT_EQ((*bitmap)[5 * 64 + 5], 0);      // background
}

// An opaque picture of one colour has a strongest difference of zero, and that must give a blank
// bitmap instead of a failure. No bitmap at all is the answer for an unusable picture: no size, or
// 3 bytes where 2 x 2 pixels need 16.
TEST(IconRender, FlatColourGivesNoInk) {
    const auto bitmap = renderPicture(solid(300, 200, {12, 140, 220, 255}));
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(std::all_of(bitmap->begin(), bitmap->end(), [](auto v) { return v == 0; }));
    EXPECT_FALSE(renderPicture(Picture{0, 0, {}}));
    EXPECT_FALSE(renderPicture(Picture{2, 2, {1, 2, 3}}));  // pixels missing
}

TEST(IconMessages, ElevenPiecesInOffsetOrder) {
    IconBitmap bitmap{};
    for (size_t i = 0; i < bitmap.size(); ++i) {
        // The values wrap at 256, and 384 x 7 leaves 128, so neighbouring pieces start with
        // different bytes and swapping them would show in the comparison at the end.
        bitmap[i] = static_cast<std::uint8_t>(i * 7);
    }
    const auto lines = iconMessages(Provider::openai, bitmap);
    // 64 x 64 is 4096 bytes: ten pieces of 384 make 3840, and the eleventh carries the remaining
    // 256.
    ASSERT_EQ(lines.size(), 11u);
    std::vector<std::uint8_t> joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto json = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(json["o"], i * 384);
        EXPECT_EQ(json["p"], "openai");
        EXPECT_EQ(json["t"], "icon");
        const auto piece = model::base64Decode(json["d"].get<std::string>());
        ASSERT_TRUE(piece);
        EXPECT_EQ(piece->size(), i == 10 ? 256u : 384u);
        joined.insert(joined.end(), piece->begin(), piece->end());
    }
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), bitmap.begin(), bitmap.end()));
}

// Decodes only files whose content is "good"; counts the attempts.
class ScriptedLoader final : public PictureLoader {
public:
    std::optional<Picture> load(const std::filesystem::path& file) override {
        ++loads;
        // Only the start of the content counts, so a test can change a file's size and keep it
        // decodable.
        if (testing::readFile(file).starts_with("good")) {
            return solid(10, 10, {0, 0, 0, 255});
        }
        return std::nullopt;
    }
    int loads = 0;
};

// The order of the members matters. The uploader is built from the folder, loader and clock above
// it and its callback writes to the log, while the port must go before the device because its
// destructor records a close there.
struct PassFixture {
    testing::TempDir dir;
    // Auto-advance lets the pauses between pieces pass without real waiting, while the recorded
    // times still show them.
    testing::FakeClock clock{1'750'000'000, testing::FakeClock::Mode::autoAdvance};
    testing::FakeDevice device{clock};
    ScriptedLoader loader;
    std::vector<std::string> log;
    IconUploader pass{dir / "icons", loader, clock,
                      [this](const std::string& l) { log.push_back(l); }};
    std::unique_ptr<DevicePort> port = device.makePort("/dev/ttyACM0");
    IconMemory memory;

    PassFixture() {
        port->openPort();
        memory.states = "00";
    }
    // Counts written lines that name the provider, so a clear message would count as well as a
    // piece.
    int linesFor(const std::string& provider) {
        const auto lines = device.lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.find("\"p\":\"" + provider + "\"") != std::string::npos;
        }));
    }
};

TEST(IconPass, SendsOnceThenOnlyAgainWhenTheDeviceLostIt) {
    PassFixture f;
    testing::writeFile(f.dir / "icons" / "claude.png", "good");
    ASSERT_FALSE(f.pass.run(*f.port, f.memory));
    EXPECT_EQ(f.linesFor("claude"), 11);
    EXPECT_EQ(*f.memory.states, "10");
    EXPECT_EQ(f.log.back(), "sent claude icon from " + (f.dir / "icons" / "claude.png").string());
    // The 30 ms pause after each piece.
    const auto events = f.device.events();
    // Eleven pieces have ten gaps between them, so the first and the last are 0.3 s apart.
    EXPECT_NEAR(events.back().at - events[events.size() - 11].at, 10 * 0.03, 1e-6);

    // The memory now says "10" and the file is unchanged, so this pass must write nothing and the
    // count stays at 11.
    ASSERT_FALSE(f.pass.run(*f.port, f.memory));
    EXPECT_EQ(f.linesFor("claude"), 11);

    f.memory.states = "00";  // reflashed: greets with "00"
    ASSERT_FALSE(f.pass.run(*f.port, f.memory));
    EXPECT_EQ(f.linesFor("claude"), 22);
}

// The device may greet with any two characters; the pass must still work from what the receive
// side made of them.
TEST(IconPass, AGreetingWithAnOddCharacterStillGetsItsIcons) {
    PassFixture f;
    // The first character takes two bytes in UTF-8, so the greeting holds two characters in three
    // bytes. Ending at "11" shows that the states still have one place for each provider, with
    // openai's in the second.
    const auto hello =
        std::get<model::HelloEvent>(model::classifyLine("{\"t\":\"hi\",\"icons\":\"\u00E90\"}"));
    ASSERT_TRUE(hello.icons);
    f.memory.states = hello.icons;
    testing::writeFile(f.dir / "icons" / "claude.png", "good");
    testing::writeFile(f.dir / "icons" / "openai.png", "good");
    ASSERT_FALSE(f.pass.run(*f.port, f.memory));
    EXPECT_EQ(f.linesFor("claude"),
              11);  // never sent before: the unknown state is no reason not to
    EXPECT_EQ(f.linesFor("openai"), 11);
    EXPECT_EQ(*f.memory.states, "11");
}

TEST(IconPass, DeletedFileClearsTheIconOnce) {
    PassFixture f;
    testing::writeFile(f.dir / "icons" / "openai.png", "good");
    f.pass.run(*f.port, f.memory);
    std::filesystem::remove(f.dir / "icons" / "openai.png");
    f.pass.run(*f.port, f.memory);
    // The second pass sends the clear and the third must stay quiet, which is why one message is
    // expected from two passes without a file.
    f.pass.run(*f.port, f.memory);
    const auto lines = f.device.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), R"({"clear":1,"p":"openai","t":"icon"})"), 1);
    EXPECT_EQ(*f.memory.states, "00");
    EXPECT_FALSE(f.memory.sent.contains(Provider::openai));
    EXPECT_EQ(f.log.back(), "removed openai icon (no file in " + (f.dir / "icons").string() + ")");
}

TEST(IconPass, UndecodableFileIsLoggedOnceUntilItChanges) {
    PassFixture f;
    const auto file = f.dir / "icons" / "claude.png";
    testing::writeFile(file, "broken");
    f.pass.run(*f.port, f.memory);
    f.pass.run(*f.port, f.memory);
    // The second pass sees the same fingerprint and does not decode again, so a broken file costs
    // one attempt and one log line.
    EXPECT_EQ(f.loader.loads, 1);
    EXPECT_EQ(f.linesFor("claude"), 0);
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(),
                         "could not use " + file.string() + " as the claude icon"),
              1);
    // The time in a fingerprint has whole seconds, so a rewrite within the same second shows only
    // through the size: 6 bytes before, 8 now.
    testing::writeFile(file, "good now");  // a different size changes the fingerprint
    f.pass.run(*f.port, f.memory);
    EXPECT_EQ(f.loader.loads, 2);
    EXPECT_EQ(f.linesFor("claude"), 11);
}

}  // namespace
}  // namespace nuvro::link
