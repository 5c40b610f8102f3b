// The drawn tray icon: pixels at 1x and 2x where the layout says, and PNG renders of every look
// and layout for review (NUVRO_RENDER_DIR, else the build folder's "renders").
#include "ui/menubar/status_icon.h"
#include "ui/theme/fonts.h"
#include "ui/ui_testing.h"

#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace nuvro::ui {
namespace {

using app::MenuShows;

// Three unequal channels, so a picture that swapped red, green and blue would not match. Calm,
// asleep and unplugged take this colour as it is; red, limit and amber replace it, which is why
// the tests below compare with lookColor() and not with this constant.
const QColor kTemplate(10, 200, 30);
const QString kPercent = QStringLiteral("95%");
const QString kCountdown = QStringLiteral("2h 05m");

/// The pixel under the logical point (x, y), unpremultiplied.
QColor at(const QImage& image, double x, double y) {
    // The same logical point serves both scales: (4, 1.5) is pixel (4, 1) at 1x and (8, 3) at 2x.
    // Flooring picks the pixel that contains the point; rounding could land on its neighbour. The
    // point must lie inside the image.
    const double s = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(std::floor(x * s)),
                            static_cast<int>(std::floor(y * s)));
}

std::string showsName(MenuShows shows) {
    return std::string(app::rawValue(shows));
}

// The parameter is the device pixel ratio. Tests give positions in logical points and turn them
// into pixels with it, so one table of expectations holds for each scale.
class StatusIconDrawing : public ::testing::TestWithParam<double> {
protected:
    // Fonts go in before the first test, because the text widths the tests expect come from
    // iconFont(), which falls back to another face until they are registered.
    static void SetUpTestSuite() { registerFonts(); }
};

TEST_P(StatusIconDrawing, ImageSizeFollowsWidthAndScale) {
    const double scale = GetParam();
    const QFontMetricsF metrics(iconFont());
    for (MenuShows shows : app::kMenuShows) {
        for (Look look : kLooks) {
            const QString text = look == Look::limit ? kCountdown : kPercent;
            const IconGeometry g = iconGeometry(look, text, 1, 0, shows, metrics);
            const QImage image = drawStatusIcon(look, text, 1, 0, shows, scale, kTemplate);
            SCOPED_TRACE(std::string(lookName(look)) + " " + showsName(shows));
            // Drawing must round up as the test does, or the last partial column of pixels would
            // be cut. Red with both parts is 46 points wide, so 46 pixels at 1x and 92 at 2x; the
            // height is 18 or 36.
            EXPECT_EQ(image.width(), static_cast<int>(std::ceil(g.width * scale)));
            EXPECT_EQ(image.height(), static_cast<int>(std::ceil(18 * scale)));
            EXPECT_EQ(image.devicePixelRatio(), scale);
            EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        }
    }
}

// Points inside, outside and on the edge of the eyes, in logical (y down) coordinates.
TEST_P(StatusIconDrawing, EyesArePaintedWhereTheLayoutPutsThem) {
    // Filled demands the exact colour, which only a fully covered, opaque pixel gives; clear
    // demands alpha 0, so even a faint antialiased edge fails; outline allows for the rounding of
    // a translucent line.
    enum class Expect { filled, clear, outline };
    struct Probe {
        double x, y;
        Expect expect;
    };
    struct Case {
        const char* name;
        Look look;
        double openness, shake;
        std::vector<Probe> probes;
    };
    // The probes follow from the eye boxes. Red eyes are 13 high with their lower edge 2.5 above
    // the bottom, so they span y 2.5 to 15.5, and x 1 to 7 and 9 to 15: y 1.5 and 16.2 lie
    // outside, and x 8 is the gap. A shake of 1 moves them to 2 to 8 and 10 to 16, which empties x
    // 1.5 and fills x 7.5. Half closed calm eyes shrink from 12 to 6 high about the middle, y 6 to
    // 12.
    const Case cases[] = {
        {"red",
         Look::red,
         1,
         0,
         {{4, 9, Expect::filled},
          {12, 9, Expect::filled},
          {8, 9, Expect::clear},
          {4, 1.5, Expect::clear},
          {4, 16.2, Expect::clear}}},
        {"red shaken right", Look::red, 1, 1, {{1.5, 9, Expect::clear}, {7.5, 9, Expect::filled}}},
        {"amber",
         Look::amber,
         1,
         0,
         {{4, 9.5, Expect::filled},
          {12, 12, Expect::filled},
          {4, 4, Expect::clear},
          {12, 14.2, Expect::clear}}},
        {"calm", Look::calm, 1, 0, {{4, 9, Expect::filled}, {4, 2, Expect::clear}}},
        {"calm half closed",
         Look::calm,
         0.5,
         0,
         {{4, 9, Expect::filled}, {4, 4, Expect::clear}, {4, 13, Expect::clear}}},
        {"limit flat",
         Look::limit,
         1,
         0,
         {{4, 9, Expect::filled},
          {12, 9, Expect::filled},
          {4, 6, Expect::clear},
          {4, 11, Expect::clear}}},
        {"asleep low", Look::asleep, 1, 0, {{4, 12, Expect::filled}, {4, 9, Expect::clear}}},
        {"unplugged outlines",
         Look::unplugged,
         1,
         0,
         {{4, 9, Expect::clear},
          {12, 9, Expect::clear},
          {1.75, 9, Expect::outline},
          {14.25, 9, Expect::outline},
          {4, 2.5, Expect::clear}}},
    };
    const double scale = GetParam();
    for (const auto& c : cases) {
        // The text is drawn as well but starts at x 21 or further right, so it cannot touch a
        // probe; they all lie left of 16.
        const QImage image = drawStatusIcon(c.look, kPercent, c.openness, c.shake, MenuShows::both,
                                            scale, kTemplate);
        const QColor colour = lookColor(c.look, kTemplate);
        for (const auto& p : c.probes) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(p.x) + "," +
                         std::to_string(p.y));
            const QColor got = at(image, p.x, p.y);
            switch (p.expect) {
                case Expect::filled:
                    EXPECT_EQ(got, colour);
                    break;
                case Expect::clear:
                    EXPECT_EQ(got.alpha(), 0);
                    break;
                case Expect::outline:
                    // A 1.5 wide line at 85 % alpha fully covers this pixel.
                    EXPECT_NEAR(got.alpha(), 0.85 * 255, 2);
                    // At an alpha of about 217 the stored channels are scaled down and rounded,
                    // and dividing the alpha out again can be off by a step or so, hence the
                    // margin of 3.
                    EXPECT_NEAR(got.red(), colour.red(), 3);
                    EXPECT_NEAR(got.green(), colour.green(), 3);
                    EXPECT_NEAR(got.blue(), colour.blue(), 3);
                    break;
            }
        }
    }
}

// Everything painted right of the eyes lies in the text box, in the look's colour.
TEST_P(StatusIconDrawing, TextIsPaintedInItsBoxAndColour) {
    struct Case {
        Look look;
        QString text;
        MenuShows shows;
        double shake;
    };
    // A shake of 1.3 must carry the text along in the layout with eyes, while the number-only
    // layout stays put; the limit row shows that eyes-only still draws a countdown.
    const Case cases[] = {
        {Look::red, kPercent, MenuShows::both, 0},
        {Look::red, kPercent, MenuShows::both, 1.3},
        {Look::calm, QStringLiteral("42%"), MenuShows::number, 1.3},
        {Look::limit, kCountdown, MenuShows::eyes, 0},
        {Look::asleep, QStringLiteral("z"), MenuShows::both, 0},
        {Look::unplugged, QStringLiteral("--"), MenuShows::number, 0},
    };
    const double scale = GetParam();
    const QFontMetricsF metrics(iconFont());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(lookName(c.look)) + " " + showsName(c.shows));
        const IconGeometry g = iconGeometry(c.look, c.text, 1, c.shake, c.shows, metrics);
        const QImage image = drawStatusIcon(c.look, c.text, 1, c.shake, c.shows, scale, kTemplate);
        // One point of slack on each side lets antialiased glyph edges spill over; above and below
        // there is none. For 95% beside still eyes the box runs from x 20 to 46.
        const QRectF box(g.textX - 1, g.textTop, g.textWidth + 2, g.textHeight);
        // The right eye ends at 15 plus the shake, so 16 leaves a margin and still lies well
        // before the text at 21 plus the shake. Without eyes the scan covers the whole picture
        // from x 0.
        const double eyesEnd = g.eyes ? 16 + c.shake : 0;
        int painted = 0;
        int strongest = 0;
        QColor strongestColour;
        for (int py = 0; py < image.height(); ++py) {
            for (int px = 0; px < image.width(); ++px) {
                const QColor pixel = image.pixelColor(px, py);
                const QPointF centre((px + 0.5) / scale, (py + 0.5) / scale);
                if (pixel.alpha() == 0 || centre.x() < eyesEnd) {
                    continue;
                }
                ++painted;
                EXPECT_TRUE(box.contains(centre)) << "stray pixel at " << px << "," << py;
                if (pixel.alpha() > strongest) {
                    strongest = pixel.alpha();
                    strongestColour = pixel;
                }
            }
        }
        // A picture without text has no stray pixels either, so the box check alone would pass on
        // it.
        EXPECT_GT(painted, 0);
        // Glyph stems do not always cover a whole pixel; the densest one shows the colour.
        EXPECT_GT(strongest, 200);
        const QColor colour = lookColor(c.look, kTemplate);
        EXPECT_NEAR(strongestColour.red(), colour.red(), 3);
        EXPECT_NEAR(strongestColour.green(), colour.green(), 3);
        EXPECT_NEAR(strongestColour.blue(), colour.blue(), 3);
    }
}

TEST_P(StatusIconDrawing, EyesOnlyDrawsNoText) {
    const double scale = GetParam();
    const QImage image =
        drawStatusIcon(Look::amber, kPercent, 1, 0, MenuShows::eyes, scale, kTemplate);
    EXPECT_EQ(image.width(), static_cast<int>(16 * scale));
    // The last column, right of the right eye (which ends at 15), stays empty.
    for (int py = 0; py < image.height(); ++py) {
        EXPECT_EQ(image.pixelColor(image.width() - 1, py).alpha(), 0) << py;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, StatusIconDrawing, ::testing::Values(1.0, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             // Test names may hold only letters, digits and underscores, so 2.0
                             // becomes x2. The cast drops fractions: adding 1.5 beside 1.0 would
                             // give two tests named x1, which the framework rejects.
                             return "x" + std::to_string(static_cast<int>(info.param));
                         });

// Gives each look a text that fits its range: 42 is below amber's start at 75, 80 lies between 75
// and 90, and 95 is past red's start at 90. There is no default case, so a compiler can warn when
// a new look is left out; the last return covers values outside the enumeration.
QString sampleText(Look look) {
    switch (look) {
        case Look::calm:
            return QStringLiteral("42%");
        case Look::amber:
            return QStringLiteral("80%");
        case Look::red:
            return QStringLiteral("95%");
        case Look::limit:
            return kCountdown;
        case Look::asleep:
            return QStringLiteral("z");
        case Look::unplugged:
            return QStringLiteral("42%");
    }
    return QStringLiteral("--");
}

// Not a check of looks (the tests above do that): pictures for people to review.
TEST(StatusIconRenders, EveryLookAndLayout) {
    ASSERT_GT(registerFonts(), 0);
    const QDir dir(nuvro::ui::testing::renderDir());
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    const QColor black(0, 0, 0);
    for (Look look : kLooks) {
        for (MenuShows shows : app::kMenuShows) {
            for (int scale : {1, 2}) {
                const QString name = QStringLiteral("tray-%1-%2%3.png")
                                         .arg(QString::fromUtf8(lookName(look)),
                                              QString::fromStdString(showsName(shows)),
                                              scale == 2 ? QStringLiteral("@2x") : QString());
                const QImage image =
                    drawStatusIcon(look, sampleText(look), 1, 0, shows, scale, black);
                ASSERT_TRUE(image.save(dir.filePath(name))) << name.toStdString();
            }
        }
    }

    // One sheet at 2x: a row per look (then a blink and a shake frame), a column per layout, on
    // a dark panel with light neutral icons and a light panel with black ones.
    struct Row {
        Look look;
        double openness, shake;
    };
    std::vector<Row> rows;
    for (Look look : kLooks) {
        rows.push_back({look, 1, 0});
    }
    // 0.1 is the lowest openness a blink reaches, and 1/12 is the first peak of the shake, an
    // offset of 1.375 points.
    rows.push_back({Look::calm, 0.1, 0});
    rows.push_back({Look::red, 1, shakeOffset(1.0 / 12)});
    constexpr double kCellW = 84, kCellH = 26, kScale = 2;
    const int columns = static_cast<int>(app::kMenuShows.size());
    const struct {
        QColor panel, neutral;
    } strips[] = {{QColor(30, 30, 34), QColor(247, 245, 241)}, {QColor(236, 236, 236), black}};
    QImage sheet(static_cast<int>(2 * columns * kCellW * kScale),
                 static_cast<int>(rows.size() * kCellH * kScale),
                 QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(kScale);
    QPainter painter(&sheet);
    for (int s = 0; s < 2; ++s) {
        const double left = s * columns * kCellW;
        // A new QImage holds undefined pixels; the two fills together cover the whole sheet, so
        // nothing of that is left.
        painter.fillRect(QRectF(left, 0, columns * kCellW, rows.size() * kCellH), strips[s].panel);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (int col = 0; col < columns; ++col) {
                const QImage icon =
                    drawStatusIcon(rows[r].look, sampleText(rows[r].look), rows[r].openness,
                                   rows[r].shake, app::kMenuShows[col], kScale, strips[s].neutral);
                painter.drawImage(QPointF(left + col * kCellW + 6, r * kCellH + 4), icon);
            }
        }
    }
    painter.end();
    ASSERT_TRUE(sheet.save(dir.filePath(QStringLiteral("tray-all.png"))));
    EXPECT_FALSE(QImage(dir.filePath(QStringLiteral("tray-red-both@2x.png"))).isNull());

    // A blink frame by frame, the eyes at rest first: at 2x, and below it as an XEmbed tray of
    // 22 pixels shows it (the icon scaled into its square).
    const auto blink = blinkFrames();
    constexpr int kTray = 22;
    // This image keeps a ratio of 1, so sizes here are in pixels: four frames and the rest picture
    // give 5 * 84 * 2 = 840 wide, and 52 + 22 + 8 = 82 high.
    QImage strip(static_cast<int>((blink.size() + 1) * kCellW * kScale),
                 static_cast<int>(kCellH * kScale + kTray + 8),
                 QImage::Format_ARGB32_Premultiplied);
    strip.fill(strips[0].panel);
    QPainter stripPainter(&strip);
    for (std::size_t i = 0; i <= blink.size(); ++i) {
        const double openness = i == 0 ? 1 : blink[i - 1].openness;
        const QImage icon = drawStatusIcon(Look::calm, sampleText(Look::calm), openness, 0,
                                           MenuShows::both, kScale, strips[0].neutral);
        const double x = static_cast<double>(i) * kCellW * kScale;
        stripPainter.drawImage(QPointF(x + 12, 8), icon);
        QIcon(QPixmap::fromImage(icon))
            .paint(&stripPainter, QRect(static_cast<int>(x) + 12,
                                        static_cast<int>(kCellH * kScale) + 4, kTray, kTray));
    }
    stripPainter.end();
    ASSERT_TRUE(strip.save(dir.filePath(QStringLiteral("tray-blink.png"))));
}

// The strongest contrast any pixel of `icon`, laid on `panel`, has with the panel.
double strongestContrast(const QImage& icon, const QColor& panel) {
    QImage laid(icon.size(), QImage::Format_ARGB32_Premultiplied);
    // The fill has to come first: the icon is blended over the panel, so translucent pixels count
    // with the contrast they show there.
    laid.fill(panel);
    QPainter painter(&laid);
    painter.drawImage(0, 0, icon);
    painter.end();
    // A colour has contrast 1 with itself, so an empty icon yields 1 and fails a 3:1 demand.
    double best = 1;
    for (int y = 0; y < laid.height(); ++y) {
        for (int x = 0; x < laid.width(); ++x) {
            best = std::max(best, contrastRatio(laid.pixelColor(x, y), panel));
        }
    }
    return best;
}

// The neutral looks on Linux read on a dark panel (Waybar's default) and on a light one at 3:1
// or better, whatever the desktop says of its scheme; the alert looks keep their colours.
TEST(StatusIconRenders, TheNeutralLooksReadOnDarkAndLightPanels) {
    ASSERT_GT(registerFonts(), 0);
    const QDir dir(nuvro::ui::testing::renderDir());
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    const QColor dark(0x2b, 0x30, 0x3b);
    const QColor light(0xf2, 0xf2, 0xf2);
    // With no known scheme the icon must read on both panels; a known one needs to suit only its
    // own.
    const struct {
        const char* name;
        std::optional<PanelScheme> scheme;
        std::vector<QColor> panels;  // where it must read
    } schemes[] = {{"unknown", std::nullopt, {dark, light}},
                   {"dark", PanelScheme::dark, {dark}},
                   {"light", PanelScheme::light, {light}}};
    for (const auto& scheme : schemes) {
        const PanelInk ink = panelInk(scheme.scheme);
        for (const Look look : {Look::calm, Look::asleep, Look::unplugged}) {
            const QImage icon = drawStatusIcon(look, sampleText(look), 1, 0, MenuShows::both, 2,
                                               ink.color, false, ink.edge);
            for (const QColor& panel : scheme.panels) {
                const double contrast = strongestContrast(icon, panel);
                EXPECT_GE(contrast, 3.0)
                    << scheme.name << " " << lookName(look) << " on " << panel.name().toStdString();
                QImage laid(icon.size(), QImage::Format_ARGB32_Premultiplied);
                laid.fill(panel);
                QPainter painter(&laid);
                painter.drawImage(0, 0, icon);
                painter.end();
                const QString name =
                    QStringLiteral("tray-panel-%1-%2-on-%3.png")
                        .arg(QString::fromUtf8(scheme.name), QString::fromUtf8(lookName(look)),
                             panel.name().mid(1));
                ASSERT_TRUE(laid.save(dir.filePath(name))) << name.toStdString();
            }
        }
    }
    // The rim is only for the neutral looks: red stays red on any panel.
    const PanelInk unknown = panelInk(std::nullopt);
    EXPECT_EQ(drawStatusIcon(Look::red, kPercent, 1, 0, MenuShows::both, 1, unknown.color, false,
                             unknown.edge),
              drawStatusIcon(Look::red, kPercent, 1, 0, MenuShows::both, 1, unknown.color));
    // Without a rim, light glyphs are what a dark panel needs and nothing a light one can read.
    const QImage bare =
        drawStatusIcon(Look::calm, sampleText(Look::calm), 1, 0, MenuShows::both, 2, unknown.color);
    // The counterpart of the contrast check above: the same ink without its edge stays under 3:1
    // on the light panel, so it is the rim that makes the unknown scheme pass there.
    EXPECT_LT(strongestContrast(bare, light), 3.0);
}

}  // namespace
}  // namespace nuvro::ui
