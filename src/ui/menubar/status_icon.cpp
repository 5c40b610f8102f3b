/*
 * Turns a device's state and its menu figure into the tray icon's look, text and finished picture.
 * iconState chooses look and text, iconGeometry lays them out in points, and drawStatusIcon
 * measures with iconFont, asks for that layout and paints it. IconFrames keeps the painted
 * results: setLook stores the inputs and drops pictures made from older ones, then image and icon
 * draw what is missing. The blink and shake curves are pure functions of progress, so the caller
 * owns the clock.
 */
#include "ui/menubar/status_icon.h"

#include "app/rules/format.h"
#include "app/rules/view_texts.h"
#include "ui/theme/fonts.h"
#include "ui/theme/palette_qml.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <numbers>

namespace nuvro::ui {

namespace {

// Two eyes 6 wide, starting at 1 and 9, end at 15. The block counts as 14, and iconGeometry adds a
// point on each side, which makes an eyes-only icon 16 wide.
constexpr double kEyesWidth = 14;
constexpr double kTextGap = 6;
constexpr double kLeftEyeX = 1;
constexpr double kRightEyeX = 9;
constexpr double kMinEyeHeight = 1.5;
constexpr double kMaxCornerRadius = 3;

struct EyeShape {
    double height;
    double bottom;  // y up
};

// Calm, unplugged and red eyes close towards the icon's middle, since bottom plus half the height
// stays 9 until the minimum height applies: calm goes from height 12, bottom 3 to height 6, bottom
// 6 at openness 0.5. Amber keeps its bottom at 4, so only the lid comes down. Limit and asleep are
// fixed slits that ignore the openness.
EyeShape eyeShape(Look look, double o) {
    switch (look) {
        case Look::calm:
        case Look::unplugged:
            return {std::max(12 * o, kMinEyeHeight), 9 - 6 * o};
        case Look::amber:
            return {std::max(9 * o, kMinEyeHeight), 4};
        case Look::red:
            return {std::max(13 * o, kMinEyeHeight), 9 - 6.5 * o};
        case Look::limit:
            return {2, 8};
        case Look::asleep:
            return {2, 5};
    }
    return {2, 8};
}

}  // namespace

const char* lookName(Look look) {
    switch (look) {
        case Look::calm:
            return "calm";
        case Look::amber:
            return "amber";
        case Look::red:
            return "red";
        case Look::limit:
            return "limit";
        case Look::asleep:
            return "asleep";
        case Look::unplugged:
            return "unplugged";
    }
    return "calm";
}

namespace {

// The order of the tests is the priority: unplugged beats asleep, and both beat whatever the
// figure says. The last member of each result is `awake`, which is false for unplugged, asleep and
// limit.
IconState plainState(const model::DeviceInfo& device, const std::optional<app::MenuFigure>& figure,
                     double now) {
    if (!device.connected) {
        return {Look::unplugged,
                app::percentText(figure ? std::optional(figure->pct) : std::nullopt), false};
    }
    if (app::deviceAsleep(device)) {
        return {Look::asleep, "z", false};
    }
    if (!figure) {
        return {Look::calm, "--", true};
    }
    switch (app::levelOf(figure->pct)) {
        case app::Level::limit: {
            // A NaN reset fails the comparison and shows the percentage like an unknown one.
            const bool resetAhead = figure->reset && *figure->reset > now;
            // A reset 600 seconds ahead shows the duration text for 600; one that is missing or
            // already past shows "100%".
            return {Look::limit, resetAhead ? app::durationText(*figure->reset - now) : "100%",
                    false};
        }
        case app::Level::red:
            return {Look::red, app::percentText(figure->pct), true};
        case app::Level::amber:
            return {Look::amber, app::percentText(figure->pct), true};
        case app::Level::calm:
        case app::Level::unknown:
            break;
    }
    return {Look::calm, app::percentText(figure->pct), true};
}

}  // namespace

IconState iconState(const model::DeviceInfo& device, const std::optional<app::MenuFigure>& figure,
                    double now) {
    IconState state = plainState(device, figure, now);
    // Asleep shows "z" rather than the figure, so a stale figure has nothing to fade there. An
    // unplugged icon still shows the last percentage and can be dim.
    state.dim = figure && figure->stale && state.look != Look::asleep;
    return state;
}

app::Level shownLevel(Look look) {
    switch (look) {
        case Look::amber:
            return app::Level::amber;
        case Look::red:
            return app::Level::red;
        case Look::limit:
            return app::Level::limit;
        case Look::calm:
        case Look::asleep:
        case Look::unplugged:
            break;
    }
    return app::Level::calm;
}

// With eyes and a text 24 wide, the width is 14 + 6 + 24 + 2 = 46 and the text starts at 21; with
// the number alone it starts at 1. Neither openness nor shake enters the width, so the icon keeps
// its size while it animates.
IconGeometry iconGeometry(Look look, const QString& text, double openness, double shake,
                          app::MenuShows shows, const QFontMetricsF& metrics) {
    IconGeometry g;
    g.eyes = shows != app::MenuShows::number;
    // With eyes only, the countdown at the limit stays: it is the one figure worth a glance.
    g.text = shows != app::MenuShows::eyes || look == Look::limit;
    g.eyesWidth = g.eyes ? kEyesWidth : 0;
    g.gap = g.eyes && g.text ? kTextGap : 0;
    g.textWidth = g.text ? std::ceil(metrics.horizontalAdvance(text)) : 0;
    // The eyes' width is also the minimum for a number shown alone, so a very short text still
    // gives an icon 16 wide.
    g.width = std::max(kEyesWidth, g.eyesWidth + g.gap + g.textWidth) + 2;

    g.textHeight = metrics.height();
    g.textX = g.eyesWidth + g.gap + 1 + (g.eyes ? shake : 0);
    g.textY = (kIconHeight - g.textHeight) / 2;
    g.textTop = kIconHeight - g.textY - g.textHeight;
    g.baseline = g.textTop + metrics.ascent();

    if (g.eyes) {
        const EyeShape shape = eyeShape(look, openness);
        g.eyeHeight = shape.height;
        g.eyeBottom = shape.bottom;
        // Flips from y up to y down: a calm eye at rest has bottom 3 and height 12, so its top is
        // 18 - 3 - 12 = 3.
        const double top = kIconHeight - shape.bottom - shape.height;
        g.leftEye = QRectF(kLeftEyeX + shake, top, kEyeWidth, shape.height);
        g.rightEye = QRectF(kRightEyeX + shake, top, kEyeWidth, shape.height);
        // A radius of 3 is half the eye's width, so tall eyes get fully round ends. A thin eye is
        // limited by its height: 1.5 high gives 0.75.
        g.cornerRadius = std::min(shape.height / 2, kMaxCornerRadius);
        g.outlined = look == Look::unplugged;
    }
    return g;
}

QFont iconFont() {
    QFont font(kDmMono);
    font.setPixelSize(static_cast<int>(kTextPixelSize));
    font.setWeight(QFont::Normal);
    // QFont keeps the family it was asked for even when that is absent; QFontInfo reports the one
    // really matched, so the test must go through it.
    if (QFontInfo(font).family() == kDmMono) {
        return font;
    }
    // Not registered (a packager left the fonts out): the system's fixed-pitch font keeps the
    // digits from jumping as the number changes.
    QFont fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fallback.setPixelSize(static_cast<int>(kTextPixelSize));
    fallback.setWeight(QFont::Normal);
    return fallback;
}

QColor lookColor(Look look, const QColor& templateColor) {
    std::optional<palette::Color> alert;
    switch (look) {
        case Look::red:
            alert = palette::levelColor(app::Level::red);
            break;
        case Look::limit:
            alert = palette::levelColor(app::Level::limit);
            break;
        case Look::amber:
            alert = palette::levelColor(app::Level::amber);
            break;
        case Look::calm:
        case Look::asleep:
        case Look::unplugged:
            break;
    }
    if (alert) {
        return toQColor(*alert);
    }
    // The neutral looks follow the panel. Linux trays do not tint icons, so the caller passes the
    // panel's text colour; on macOS it passes black and marks the image as a mask
    // (StatusItemController::redraw) so the menu bar tints it.
    return templateColor;
}

QImage drawStatusIcon(Look look, const QString& text, double openness, double shake,
                      app::MenuShows shows, double scale, const QColor& templateColor, bool dim,
                      const QColor& edge) {
    // Written as a negation so that a NaN scale, which fails every comparison, also becomes 1.
    if (!(scale >= 1)) {
        scale = 1;
    }
    const QFont font = iconFont();
    const QFontMetricsF metrics(font);
    const IconGeometry g = iconGeometry(look, text, openness, shake, shows, metrics);

    // Rounding up keeps a fractional scale from cutting off the last row or column: at 1.25 the
    // height 22.5 becomes 23 pixels.
    QImage image(static_cast<int>(std::ceil(g.width * scale)),
                 static_cast<int>(std::ceil(kIconHeight * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter is made: it lets all the drawing below use points while the
    // pixels follow the scale.
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised memory, so it has to be cleared before anything is blended
    // onto it.
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor color = lookColor(look, templateColor);
    // Only the neutral looks take the panel's ink; the alert colours read on any panel.
    const bool edged = edge.isValid() && !palette::levelColor(shownLevel(look));
    // A stroke is centred on its path, so it needs twice the edge width to show one edge width
    // outside the glyph.
    const QPen rim(edge, 2 * kEdgeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    if (g.eyes) {
        for (const QRectF& eye : {g.leftEye, g.rightEye}) {
            if (edged) {
                // The rim goes under the glyph: half of it shows outside, on the panel.
                QPainterPath shape;
                if (g.outlined) {
                    QRectF inset =
                        eye.adjusted(kOutlineInset, kOutlineInset, -kOutlineInset, -kOutlineInset);
                    inset.setHeight(std::max(inset.height(), 0.0));
                    shape.addRoundedRect(inset, kOutlineRadius, kOutlineRadius);
                    // The outline is itself a stroke 1.5 wide, so 1.5 + 2 = 3.5 leaves a rim of 1
                    // point on both its inner and outer side.
                    painter.strokePath(shape, QPen(edge, kOutlineWidth + 2 * kEdgeWidth));
                } else {
                    shape.addRoundedRect(eye, g.cornerRadius, g.cornerRadius);
                    painter.strokePath(shape, rim);
                }
            }
            if (g.outlined) {
                QColor stroke = color;
                stroke.setAlphaF(static_cast<float>(color.alphaF() * kOutlineAlpha));
                painter.setPen(QPen(stroke, kOutlineWidth));
                painter.setBrush(Qt::NoBrush);
                // The inset is half the stroke's width, so the stroke's outer edge falls on the
                // eye's rectangle: a 6 by 12 eye gets a path of 4.5 by 10.5. At the minimum height
                // of 1.5 the path's height reaches 0, and the next line keeps it from going below.
                QRectF inset =
                    eye.adjusted(kOutlineInset, kOutlineInset, -kOutlineInset, -kOutlineInset);
                inset.setHeight(std::max(inset.height(), 0.0));
                painter.drawRoundedRect(inset, kOutlineRadius, kOutlineRadius);
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawRoundedRect(eye, g.cornerRadius, g.cornerRadius);
            }
        }
    }
    if (g.text) {
        painter.setFont(font);
        QColor ink = color;
        if (dim) {
            ink.setAlphaF(static_cast<float>(color.alphaF() * kDimTextAlpha));
        }
        if (edged) {
            QPainterPath glyphs;
            glyphs.addText(QPointF(g.textX, g.baseline), font, text);
            QPen faintRim = rim;
            if (dim) {
                QColor faint = edge;
                // The rim fades with the number; at full strength it would outweigh the faint ink
                // above it.
                faint.setAlphaF(static_cast<float>(edge.alphaF() * kDimTextAlpha));
                faintRim.setColor(faint);
            }
            painter.strokePath(glyphs, faintRim);
        }
        // The filled eyes leave the painter without a pen, and text is drawn with the pen, so it
        // has to be set again here.
        painter.setPen(ink);
        painter.drawText(QPointF(g.textX, g.baseline), text);
    }
    return image;
}

PanelInk panelInk(std::optional<PanelScheme> scheme) {
    const QColor light(0xf2, 0xf2, 0xf2);
    const QColor dark(0x1f, 0x23, 0x28);
    if (!scheme) {
        return {light, dark};
    }
    return {*scheme == PanelScheme::dark ? light : dark, QColor()};
}

// The order of the arguments does not matter, as the lighter colour always goes on top: black and
// white give 1.05 / 0.05 = 21. Alpha is ignored.
double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Both branches meet at 0.1 when `t` is 0.4. Progress 0.2 and 0.7 both give 0.55, the half-shut
// eye.
double eyeOpenness(double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (t < 0.4) {
        return 1 - 0.9 * (t / 0.4);
    }
    return 0.1 + 0.9 * ((t - 0.4) / 0.6);
}

std::span<const BlinkFrame> blinkFrames() {
    // Built once and static, so the returned span stays valid for the rest of the run.
    static const auto frames = [] {
        constexpr std::array<double, 4> progress{0.2, 0.4, 0.7, 1};
        std::array<BlinkFrame, progress.size()> all{};
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = {progress[i] * kBlinkSeconds, eyeOpenness(progress[i])};
        }
        return all;
    }();
    return frames;
}

// Relies on the frames being in ascending time. At 0.1 seconds the frames at 0.036 and 0.072 are
// due and the one at 0.126 is not, giving 1; any time from the end of the blink on gives 3, the
// last frame.
int dueBlinkFrame(double elapsed) {
    int due = -1;
    for (const BlinkFrame& frame : blinkFrames()) {
        if (frame.at > elapsed) {
            break;
        }
        ++due;
    }
    return due;
}

// Every input of drawStatusIcon that is not animated must be both compared and stored here, or a
// change to it would leave old pictures in use. A change destroys the kept pictures, so references
// from image() and icon() do not outlive it.
void IconFrames::setLook(Look look, const QString& text, app::MenuShows shows, double scale,
                         const QColor& templateColor, bool dim, const QColor& edge) {
    if (look == look_ && text == text_ && shows == shows_ && scale == scale_ &&
        templateColor == color_ && dim == dim_ && edge == edge_) {
        return;
    }
    dim_ = dim;
    edge_ = edge;
    look_ = look;
    text_ = text;
    shows_ = shows;
    scale_ = scale;
    color_ = templateColor;
    rest_.reset();
    blink_.assign(blinkFrames().size(), std::nullopt);
}

const QImage& IconFrames::image(int frame) {
    return picture(frame).image;
}

const QIcon& IconFrames::icon(int frame) {
    return picture(frame).icon;
}

IconFrames::Picture& IconFrames::picture(int frame) {
    const auto frames = blinkFrames();
    // Covers a picture asked for before the first setLook, when there are no slots yet.
    if (blink_.size() != frames.size()) {
        blink_.assign(frames.size(), std::nullopt);
    }
    // Any index outside the frames, kRest included, falls back to the rest picture. So does the
    // blink's last frame, whose openness is 1, and its own slot stays empty.
    const bool blinkFrame = frame >= 0 && static_cast<std::size_t>(frame) < frames.size() &&
                            frames[static_cast<std::size_t>(frame)].openness < 1;
    std::optional<Picture>& slot = blinkFrame ? blink_[static_cast<std::size_t>(frame)] : rest_;
    if (!slot) {
        slot = draw(blinkFrame ? frames[static_cast<std::size_t>(frame)].openness : 1, 0);
        ++drawn_;
    }
    return *slot;
}

IconFrames::Picture IconFrames::draw(double openness, double shake) const {
    QImage image =
        drawStatusIcon(look_, text_, openness, shake, shows_, scale_, color_, dim_, edge_);
    QPixmap pixmap = QPixmap::fromImage(image);
    // Taken from the image rather than from `scale_`, because drawStatusIcon raises a scale below
    // 1 to 1.
    pixmap.setDevicePixelRatio(image.devicePixelRatio());
    QIcon icon(pixmap);
#if defined(__APPLE__)
    // The menu bar tints a mask to suit its appearance; the alert colours stay as drawn.
    icon.setIsMask(look_ != Look::red && look_ != Look::limit && look_ != Look::amber);
#endif
    return {std::move(image), std::move(icon)};
}

double shakeOffset(double t) {
    t = std::clamp(t, 0.0, 1.0);
    // The factor 1 - t shrinks the swing to nothing at the end: the first peak, at t = 1/12, is
    // 11/12 * 1.5 = 1.375 points. Progress past 1 is clamped, so a late tick leaves the eyes in
    // place.
    return (1 - t) * 1.5 * std::sin(6 * std::numbers::pi * t);
}

}  // namespace nuvro::ui
