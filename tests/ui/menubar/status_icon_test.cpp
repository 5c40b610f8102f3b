// The tray icon's pure parts: the look and text for each device and usage, the layout numbers,
// the animation steps and the drawn pixels.
#include "ui/menubar/status_icon.h"

#include "ui/theme/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace nuvro::ui {
namespace {

using app::MenuShows;

// A fixed clock in seconds, so countdowns do not depend on when the test runs: a reset at kNow +
// 7500 reads 2h 05m.
constexpr double kNow = 1'750'000'000;

// A device that is connected and has answered but carries no status, so its look comes from usage
// alone. A default DeviceInfo stands for the unplugged device in the cases below.
model::DeviceInfo plugged() {
    model::DeviceInfo d;
    d.connected = true;
    d.answering = true;
    return d;
}

model::DeviceInfo withStat(model::DeviceInfo d, std::string screen, std::string mood) {
    model::DeviceStat s = model::defaultStat();
    s.screen = std::move(screen);
    s.mood = std::move(mood);
    d.stat = s;
    return d;
}

app::MenuFigure figure(double pct, std::optional<double> reset = std::nullopt) {
    return {pct, reset};
}

TEST(StatusIcon, LookTextAndAwakeFollowDeviceAndUsage) {
    struct Case {
        const char* name;
        model::DeviceInfo device;
        std::optional<app::MenuFigure> figure;
        // The rows settle what wins when several states hold: unplugged beats asleep, and asleep
        // beats limit and red. Awake is expected for calm, amber and red only.
        IconState want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Look and text come from the same percentage by different routes: thresholds of 75, 90 and
    // 100 apply to the raw value, while the text is rounded. So 74.9 is calm yet reads 75%, and
    // 99.6 is red yet reads 100%. At the limit a reset 20 seconds ahead rounds up to 1m, while one
    // that is unknown, past, now or NaN gives a text of 100%, even for 104.
    const Case cases[] = {
        {"89.6 is amber but reads 90", plugged(), figure(89.6), {Look::amber, "90%", true}},
        {"75 is amber", plugged(), figure(75), {Look::amber, "75%", true}},
        {"74.9 is calm", plugged(), figure(74.9), {Look::calm, "75%", true}},
        {"90 is red", plugged(), figure(90), {Look::red, "90%", true}},
        {"99.6 is red, reads 100", plugged(), figure(99.6), {Look::red, "100%", true}},
        {"0 is calm", plugged(), figure(0), {Look::calm, "0%", true}},
        {"limit counts down",
         plugged(),
         figure(100, kNow + 2 * 3600 + 5 * 60),
         {Look::limit, "2h 05m", false}},
        {"limit under a minute", plugged(), figure(130, kNow + 20), {Look::limit, "1m", false}},
        {"limit, reset unknown", plugged(), figure(100), {Look::limit, "100%", false}},
        {"limit, reset past", plugged(), figure(104, kNow - 60), {Look::limit, "100%", false}},
        {"limit, reset now", plugged(), figure(100, kNow), {Look::limit, "100%", false}},
        {"limit, reset NaN", plugged(), figure(100, nan), {Look::limit, "100%", false}},
        {"standby beats red",
         withStat(plugged(), "standby", "happy"),
         figure(95),
         {Look::asleep, "z", false}},
        {"sleeping mood beats limit",
         withStat(plugged(), "face", "sleeping"),
         figure(100, kNow + 600),
         {Look::asleep, "z", false}},
        {"asleep without figures",
         withStat(plugged(), "standby", ""),
         std::nullopt,
         {Look::asleep, "z", false}},
        {"awake status",
         withStat(plugged(), "face", "happy"),
         figure(10),
         {Look::calm, "10%", true}},
        {"connected, no figure", plugged(), std::nullopt, {Look::calm, "--", true}},
        {"connected before hello",
         [] {
             model::DeviceInfo d;
             d.connected = true;
             return d;
         }(),
         figure(80),
         {Look::amber, "80%", true}},
        {"unplugged 42", model::DeviceInfo{}, figure(42), {Look::unplugged, "42%", false}},
        {"unplugged at the limit",
         model::DeviceInfo{},
         figure(100, kNow + 600),
         {Look::unplugged, "100%", false}},
        {"unplugged, asleep status kept",
         withStat(model::DeviceInfo{}, "standby", "sleeping"),
         figure(42),
         {Look::unplugged, "42%", false}},
        {"unplugged, no figure", model::DeviceInfo{}, std::nullopt, {Look::unplugged, "--", false}},
        {"NaN percentage", plugged(), figure(nan), {Look::calm, "--", true}},
        {"stale figures dim the number",
         plugged(),
         app::MenuFigure{80, std::nullopt, true},
         {Look::amber, "80%", true, true}},
        {"stale at the limit dims the countdown",
         plugged(),
         app::MenuFigure{100, kNow + 600, true},
         {Look::limit, "10m", false, true}},
        {"asleep has no number to dim",
         withStat(plugged(), "standby", ""),
         app::MenuFigure{80, std::nullopt, true},
         {Look::asleep, "z", false, false}},
    };
    for (const auto& c : cases) {
        const IconState got = iconState(c.device, c.figure, kNow);
        EXPECT_EQ(got.look, c.want.look) << c.name << ": " << lookName(got.look);
        EXPECT_EQ(got.text, c.want.text) << c.name;
        EXPECT_EQ(got.awake, c.want.awake) << c.name;
        EXPECT_EQ(got.dim, c.want.dim) << c.name;
    }
}

TEST(StatusIcon, ADimNumberIsDrawnFaintAndItsEyesAsEver) {
    const QColor ink(Qt::white);
    const QImage plain =
        drawStatusIcon(Look::calm, QStringLiteral("42%"), 1, 0, app::MenuShows::both, 1, ink);
    const QImage dim =
        drawStatusIcon(Look::calm, QStringLiteral("42%"), 1, 0, app::MenuShows::both, 1, ink, true);
    ASSERT_EQ(plain.size(), dim.size());
    int strongestPlain = 0;
    int strongestDim = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            // At scale 1 a column is one point. The right eye ends at 15 and the text starts at
            // 21, so splitting at 16 cuts through neither.
            const int eyes = x < 16 ? 1 : 0;  // the eyes take the first 14 points and a margin
            if (eyes) {
                EXPECT_EQ(plain.pixel(x, y), dim.pixel(x, y)) << x << "," << y;
                continue;
            }
            strongestPlain = std::max(strongestPlain, qAlpha(plain.pixel(x, y)));
            strongestDim = std::max(strongestDim, qAlpha(dim.pixel(x, y)));
        }
    }
    EXPECT_EQ(strongestPlain, 255);
    // One step is allowed for rounding to whole alpha values; the check after it catches a number
    // that has vanished.
    EXPECT_LE(strongestDim, 255 * kDimTextAlpha + 1);
    EXPECT_GT(strongestDim, 0);
}

TEST(StatusIcon, RedZoneMemory) {
    struct Case {
        Look look;
        app::Level shown;
    };
    // Asleep and unplugged count as calm, so a device that wakes or returns in the red enters it
    // anew: the level is calm, and entersRed(calm, red) is true.
    const Case cases[] = {
        {Look::calm, app::Level::calm},   {Look::amber, app::Level::amber},
        {Look::red, app::Level::red},     {Look::limit, app::Level::limit},
        {Look::asleep, app::Level::calm}, {Look::unplugged, app::Level::calm},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownLevel(c.look), c.shown) << lookName(c.look);
    }
    EXPECT_TRUE(entersRed(app::Level::calm, Look::red));
    EXPECT_TRUE(entersRed(app::Level::amber, Look::red));
    // Dropping back from the limit to red counts as entering; staying in red does not, so a stay
    // in red is reported once.
    EXPECT_TRUE(entersRed(app::Level::limit, Look::red));
    EXPECT_FALSE(entersRed(app::Level::red, Look::red));
    EXPECT_FALSE(entersRed(app::Level::calm, Look::limit));
    EXPECT_FALSE(entersRed(app::Level::amber, Look::amber));
}

// Registers the fonts before building the metrics, because iconFont() picks a fallback face until
// then and the widths below are those of DM Mono.
QFontMetricsF iconMetrics() {
    registerFonts();
    return QFontMetricsF(iconFont());
}

TEST(StatusIcon, EyesByLookAndOpenness) {
    struct Case {
        Look look;
        double openness;
        double height;
        double bottom;  // y up
        double radius;
    };
    // Height is the open height times openness, but at least 1.5 for eyes that blink: calm at 0.1
    // gives 1.2, raised to 1.5. The lower edge is worked out from the height before raising it: 3
    // + (12 - 1.2) / 2 = 8.4. Calm and red eyes close towards their middle; amber ones keep their
    // lower edge at 4 and close from above. Limit and asleep ignore openness. The radius is half
    // the height, capped at 3, so 4.5 gives 2.25.
    const Case cases[] = {
        {Look::calm, 1, 12, 3, 3},         {Look::calm, 0.5, 6, 6, 3},
        {Look::calm, 0.1, 1.5, 8.4, 0.75}, {Look::amber, 1, 9, 4, 3},
        {Look::amber, 0.5, 4.5, 4, 2.25},  {Look::amber, 0.1, 1.5, 4, 0.75},
        {Look::red, 1, 13, 2.5, 3},        {Look::red, 0.5, 6.5, 5.75, 3},
        {Look::red, 0.1, 1.5, 8.35, 0.75}, {Look::limit, 1, 2, 8, 1},
        {Look::limit, 0.1, 2, 8, 1},       {Look::asleep, 1, 2, 5, 1},
        {Look::asleep, 0.3, 2, 5, 1},      {Look::unplugged, 1, 12, 3, 3},
        {Look::unplugged, 0.5, 6, 6, 3},
    };
    const QFontMetricsF metrics = iconMetrics();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(lookName(c.look)) + " at " + std::to_string(c.openness));
        const IconGeometry g =
            iconGeometry(c.look, QStringLiteral("42%"), c.openness, 0, MenuShows::both, metrics);
        ASSERT_TRUE(g.eyes);
        EXPECT_NEAR(g.eyeHeight, c.height, 1e-9);
        EXPECT_NEAR(g.eyeBottom, c.bottom, 1e-9);
        EXPECT_NEAR(g.cornerRadius, c.radius, 1e-9);
        EXPECT_EQ(g.outlined, c.look == Look::unplugged);
        // y down: the top edge is 18 - bottom - height.
        const double top = 18 - c.bottom - c.height;
        EXPECT_NEAR(g.leftEye.x(), 1, 1e-9);
        EXPECT_NEAR(g.rightEye.x(), 9, 1e-9);
        for (const QRectF& eye : {g.leftEye, g.rightEye}) {
            EXPECT_NEAR(eye.top(), top, 1e-9);
            EXPECT_NEAR(eye.width(), 6, 1e-9);
            EXPECT_NEAR(eye.height(), c.height, 1e-9);
        }
    }
}

TEST(StatusIcon, LayoutByMenuShows) {
    const QFontMetricsF metrics = iconMetrics();
    const QString countdown = QStringLiteral("2h 05m");
    const QString percent = QStringLiteral("95%");
    const double countdownWidth = std::ceil(metrics.horizontalAdvance(countdown));
    const double percentWidth = std::ceil(metrics.horizontalAdvance(percent));
    struct Case {
        const char* name;
        Look look;
        QString text;
        MenuShows shows;
        double shake;
        bool eyes, drawsText;
        double textWidth, width, textX;
    };
    // Beside eyes the text starts at 1 + 20 and the width is 20 + text + 2; alone it starts at 1
    // and is given at least 14, so z makes a picture 16 wide. A shake moves eyes and text but not
    // the width: textX goes from 21 to 22.4 and 95% stays at 46. Without eyes the shake has no
    // effect. The textX of 15 in the eyes row is not compared, since no text is drawn.
    const Case cases[] = {
        {"both", Look::red, percent, MenuShows::both, 0, true, true, percentWidth,
         20 + percentWidth + 2, 21},
        {"both, shaking", Look::red, percent, MenuShows::both, 1.4, true, true, percentWidth,
         20 + percentWidth + 2, 22.4},
        {"number", Look::red, percent, MenuShows::number, 0, false, true, percentWidth,
         std::max(14.0, percentWidth) + 2, 1},
        {"number does not shake", Look::red, percent, MenuShows::number, -1.1, false, true,
         percentWidth, std::max(14.0, percentWidth) + 2, 1},
        {"number, short text keeps 14", Look::asleep, QStringLiteral("z"), MenuShows::number, 0,
         false, true, std::ceil(metrics.horizontalAdvance(QStringLiteral("z"))), 16, 1},
        {"eyes", Look::red, percent, MenuShows::eyes, 0, true, false, 0, 16, 15},
        {"eyes, limit keeps its countdown", Look::limit, countdown, MenuShows::eyes, 0, true, true,
         countdownWidth, std::max(14.0, 20 + countdownWidth) + 2, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IconGeometry g = iconGeometry(c.look, c.text, 1, c.shake, c.shows, metrics);
        EXPECT_EQ(g.eyes, c.eyes);
        EXPECT_EQ(g.text, c.drawsText);
        EXPECT_EQ(g.textWidth, c.textWidth);
        EXPECT_EQ(g.width, c.width);
        if (c.drawsText) {
            EXPECT_NEAR(g.textX, c.textX, 1e-9);
        }
        if (c.eyes) {
            EXPECT_NEAR(g.leftEye.x(), 1 + c.shake, 1e-9);
            EXPECT_NEAR(g.rightEye.x(), 9 + c.shake, 1e-9);
        } else {
            EXPECT_TRUE(g.leftEye.isEmpty());
            EXPECT_EQ(g.eyeHeight, 0);
        }
        // Centred: the text box's bottom (y up) and top (y down) are the same distance in.
        EXPECT_NEAR(g.textHeight, metrics.height(), 1e-9);
        EXPECT_NEAR(g.textY, (18 - metrics.height()) / 2, 1e-9);
        EXPECT_NEAR(g.textTop, g.textY, 1e-9);
        EXPECT_NEAR(g.baseline, g.textTop + metrics.ascent(), 1e-9);
    }
    // DM Mono at 13 pixels: three characters set 23.4 wide, rounded up to 24.
    EXPECT_EQ(percentWidth, 24);
    EXPECT_EQ(iconGeometry(Look::red, percent, 1, 0, MenuShows::both, metrics).width, 46);
}

TEST(StatusIcon, FontIsDmMonoOnceRegisteredElseFixedPitch) {
    // Fonts are registered for the whole process, so this half is skipped once an earlier test has
    // registered them; running this test alone gives it a chance to run.
    if (!QFontDatabase::families().contains(kDmMono)) {
        const QFont fallback = iconFont();
        EXPECT_NE(QFontInfo(fallback).family(), kDmMono);
        EXPECT_TRUE(QFontInfo(fallback).fixedPitch());
        EXPECT_EQ(fallback.pixelSize(), 13);
    }
    ASSERT_GT(registerFonts(), 0);
    const QFont font = iconFont();
    EXPECT_EQ(QFontInfo(font).family(), kDmMono);
    EXPECT_EQ(font.pixelSize(), 13);
}

TEST(StatusIcon, BlinkAndShakeSteps) {
    struct Case {
        double t, openness, shake;
    };
    // Openness falls evenly from 1 to 0.1 over the first 0.4 and climbs back by 1: at 0.7 it is
    // 0.1 + 0.9 * 0.3 / 0.6 = 0.55. The shake is three sine swings that fade out, (1 - t) * 1.5 *
    // sin(6 pi t); at 0.25 the sine is -1, which leaves -0.75 * 1.5.
    const Case cases[] = {
        {0, 1, 0},
        {0.2, 0.55, 0.8 * 1.5 * std::sin(6 * std::numbers::pi * 0.2)},
        {0.4, 0.1, 0.6 * 1.5 * std::sin(6 * std::numbers::pi * 0.4)},
        {1.0 / 12, 1 - 0.9 / 4.8, 11.0 / 12 * 1.5},  // the first swing's peak
        {0.25, 1 - 0.9 * 0.625, -0.75 * 1.5},
        {0.7, 0.55, 0.3 * 1.5 * std::sin(6 * std::numbers::pi * 0.7)},
        {1, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(eyeOpenness(c.t), c.openness, 1e-9) << "t " << c.t;
        EXPECT_NEAR(shakeOffset(c.t), c.shake, 1e-9) << "t " << c.t;
    }
    EXPECT_NEAR(shakeOffset(1.0 / 12), 1.375, 1e-9);
}

// The blink's pictures are the curve at its key points: half shut, shut at the lowest point,
// half open, and the eyes at rest as the blink ends.
TEST(StatusIcon, BlinkFramesAreTheCurvesKeyPoints) {
    const auto frames = blinkFrames();
    struct Frame {
        double at, openness;
    };
    // The times are the curve's 0.2, 0.4, 0.7 and 1 times the 0.18 seconds of a blink, so 0.7 *
    // 0.18 = 0.126.
    const Frame want[] = {{0.036, 0.55}, {0.072, 0.1}, {0.126, 0.55}, {0.18, 1}};
    ASSERT_EQ(frames.size(), std::size(want));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(frames[i].at, want[i].at, 1e-12);
        EXPECT_NEAR(frames[i].openness, want[i].openness, 1e-9);
    }
    // Exact, with no tolerance: the last frame has to fall on the end of the blink and be fully
    // open, as it shares the picture at rest.
    EXPECT_EQ(frames.back().at, kBlinkSeconds);
    EXPECT_EQ(frames.back().openness, 1);

    struct Case {
        double elapsed;
        int due;
    };
    // The due frame is the last one whose time has come: 0.1 lies between 0.072 and 0.126, so
    // frame 1. Before 0.036 there is none, which reads -1, and long after the end it stays at 3.
    const Case cases[] = {{-1, -1}, {0, -1},     {0.0359, -1}, {0.036, 0},  {0.0719, 0}, {0.072, 1},
                          {0.1, 1}, {0.1259, 1}, {0.126, 2},   {0.1799, 2}, {0.18, 3},   {5, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(dueBlinkFrame(c.elapsed), c.due) << "elapsed " << c.elapsed;
    }
}

// Each picture of a look is painted once; the open blink frame is the picture at rest; a change
// of look, text, layout, scale or colour starts over, the same look again keeps what was drawn.
TEST(StatusIcon, IconFramesPaintEachPictureOncePerLook) {
    IconFrames frames;
    const QString text = QStringLiteral("42%");
    frames.setLook(Look::calm, text, app::MenuShows::both, 1, Qt::white);
    // The cache key names the stored pixel data, not its content, so an equal key later on shows
    // that the picture was kept and not painted again.
    const qint64 rest = frames.image(IconFrames::kRest).cacheKey();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < static_cast<int>(blinkFrames().size()); ++i) {
            const QImage& image = frames.image(i);
            const QImage drawn = drawStatusIcon(Look::calm, text,
                                                blinkFrames()[static_cast<std::size_t>(i)].openness,
                                                0, app::MenuShows::both, 1, Qt::white);
            EXPECT_EQ(image, drawn) << "frame " << i;
            EXPECT_FALSE(frames.icon(i).isNull());
        }
    }
    // The last frame must hand out the rest picture itself, which makes four paintings and not
    // five: rest, half shut, shut, half open.
    EXPECT_EQ(frames.image(static_cast<int>(blinkFrames().size()) - 1).cacheKey(), rest);
    // The rest and each blink frame but the open one, over two blinks.
    const int once = static_cast<int>(blinkFrames().size());
    EXPECT_EQ(frames.drawn(), once);

    frames.setLook(Look::calm, text, app::MenuShows::both, 1, Qt::white);
    EXPECT_EQ(frames.image(IconFrames::kRest).cacheKey(), rest);
    EXPECT_EQ(frames.drawn(), once);

    struct Change {
        const char* name;
        Look look;
        const char* text;
        app::MenuShows shows;
        double scale;
        QColor color;
    };
    // Each row changes one value of the row before it, so a value that setLook() failed to compare
    // would leave the old picture in place and show up in that row.
    const Change changes[] = {
        {"look", Look::amber, "42%", app::MenuShows::both, 1, Qt::white},
        {"text", Look::amber, "43%", app::MenuShows::both, 1, Qt::white},
        {"layout", Look::amber, "43%", app::MenuShows::eyes, 1, Qt::white},
        {"scale", Look::amber, "43%", app::MenuShows::eyes, 2, Qt::white},
        {"colour", Look::amber, "43%", app::MenuShows::eyes, 2, Qt::black},
    };
    // The count runs on across looks, and one request after each change must add exactly one: the
    // rest picture is not painted ahead of need.
    int drawn = frames.drawn();
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        frames.setLook(c.look, QString::fromUtf8(c.text), c.shows, c.scale, c.color);
        EXPECT_EQ(frames.image(0),
                  drawStatusIcon(c.look, QString::fromUtf8(c.text), blinkFrames()[0].openness, 0,
                                 c.shows, c.scale, c.color));
        EXPECT_EQ(frames.drawn(), ++drawn);
    }
}

// Engines that always give their lowest or highest value reach the delay's two ends.
template <std::uint32_t Value>
struct FixedEngine {
    using result_type = std::uint32_t;
    // min(), max() and result_type are what the standard library asks of a random engine; being
    // constexpr, the bounds can be used at compile time. The full 32 bit range makes 0 and
    // 0xffffffff true extremes.
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xffffffffu; }
    result_type operator()() { return Value; }
};

TEST(StatusIcon, BlinkDelaySpansBothEnds) {
    FixedEngine<0> low;
    EXPECT_EQ(blinkDelaySeconds(low), 3.2);
    FixedEngine<0xffffffffu> high;
    const double top = blinkDelaySeconds(high);
    // The longest delay may reach 6.5 or stop just short of it through rounding, hence a narrow
    // window and not an exact value.
    EXPECT_LE(top, 6.5);
    EXPECT_GT(top, 6.49);
    // A fixed seed makes the thousand draws the same on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 1000; ++i) {
        const double d = blinkDelaySeconds(random);
        ASSERT_GE(d, 3.2);
        ASSERT_LE(d, 6.5);
    }
}

TEST(StatusIcon, Colours) {
    const QColor templ(10, 200, 30);
    // Red and limit share one colour, so only the text and eye shape tell them apart.
    EXPECT_EQ(lookColor(Look::red, templ), QColor(229, 83, 61));
    EXPECT_EQ(lookColor(Look::limit, templ), QColor(229, 83, 61));
    EXPECT_EQ(lookColor(Look::amber, templ), QColor(242, 179, 61));
    // These looks take the colour handed in, so they can follow the panel, while the alert looks
    // above ignore it.
    for (Look look : {Look::calm, Look::asleep, Look::unplugged}) {
        EXPECT_EQ(lookColor(look, templ), templ) << lookName(look);
    }
}

}  // namespace
}  // namespace nuvro::ui
