#pragma once

#include "app/rules/choices.h"
#include "model/device.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace nuvro::ui {

// The tray icon as pure functions of the model and the animation values: which look, what text,
// where every shape goes and the finished picture. The controller (status_item.h) only adds
// timers. Lengths are in points (logical pixels); the icon is 18 points high.

/// What the eyes look like.
enum class Look { calm, amber, red, limit, asleep, unplugged };
inline constexpr Look kLooks[] = {Look::calm,  Look::amber,  Look::red,
                                  Look::limit, Look::asleep, Look::unplugged};

/// "calm", "amber", "red", "limit", "asleep", "unplugged".
const char* lookName(Look look);

/// The look, the text after the eyes and whether the eyes may blink.
struct IconState {
    Look look = Look::calm;
    std::string text;
    bool awake = true;
    bool dim = false;  ///< the number is drawn faint: the figure behind it is stale
    bool operator==(const IconState&) const = default;
};

/// Chooses the icon for the device and the menu-bar window at wall-clock `now` (seconds since
/// 1970): asleep ("z") when the device says so, limit (countdown to the reset, else "100%"),
/// red/amber/calm by the unrounded percentage, "--" without a window, unplugged when no port is
/// open. The number is dim while the figure behind it is stale.
IconState iconState(const model::DeviceInfo& device, const std::optional<app::MenuFigure>& figure,
                    double now);

/// The level a look counts as for the red-zone memory: amber, red and limit as themselves,
/// everything else as calm.
app::Level shownLevel(Look look);
/// Whether drawing `look` after `last` enters the red zone (and so shakes the eyes).
inline bool entersRed(app::Level last, Look look) {
    return look == Look::red && last != app::Level::red;
}

inline constexpr double kIconHeight = 18;
inline constexpr double kEyeWidth = 6;
inline constexpr double kOutlineInset = 0.75;
inline constexpr double kOutlineRadius = 2.25;
inline constexpr double kOutlineWidth = 1.5;
inline constexpr double kOutlineAlpha = 0.85;
inline constexpr double kTextPixelSize = 13;

/// Where everything goes in an icon. Two coordinate systems appear: `eyeBottom` and `textY` count
/// upwards from the icon's bottom edge (how the layout is thought about); `leftEye`, `rightEye`,
/// `textTop` and `baseline` count downwards from the top edge (how QPainter draws). An eye's top
/// edge is 18 - eyeBottom - eyeHeight.
struct IconGeometry {
    double width = 0;  ///< whole icon, points
    bool eyes = false;
    bool text = false;
    double eyesWidth = 0;  ///< 14 with eyes, else 0
    double gap = 0;        ///< between eyes and text
    double textX = 0;      ///< left edge of the text
    double textY = 0;      ///< bottom of the text box, y up
    double textTop = 0;    ///< top of the text box, y down (the box is centred, so equals textY)
    double baseline = 0;   ///< y down
    double textWidth = 0;  ///< typeset width rounded up; 0 when the text is not drawn
    double textHeight = 0;
    double eyeHeight = 0;      ///< 0 without eyes
    double eyeBottom = 0;      ///< y up
    QRectF leftEye, rightEye;  ///< y down; empty without eyes
    double cornerRadius = 0;   ///< both axes
    bool outlined = false;     ///< unplugged: stroked along the eye inset by kOutlineInset
};

/// Lays out one icon. `openness` is 0.1..1 (1 at rest), `shake` the eyes' horizontal offset in
/// points; `metrics` are those of iconFont().
IconGeometry iconGeometry(Look look, const QString& text, double openness, double shake,
                          app::MenuShows shows, const QFontMetricsF& metrics);

/// DM Mono at 13 pixels (so 1 point = 1 pixel at scale 1) when registered, else the system's
/// fixed-pitch font at the same size.
QFont iconFont();

/// The colour a look draws in: the palette's red for red and limit, its amber for amber, and
/// `templateColor` for the rest.
QColor lookColor(Look look, const QColor& templateColor);

/// Draws the icon into an ARGB32 premultiplied image of ceil(width * scale) x 18 * scale pixels
/// whose device pixel ratio is `scale` (at least 1). Main thread (uses fonts).
/// With `dim` the text is drawn at `kDimTextAlpha` of its colour's opacity. A valid `edge` puts a
/// rim of that colour, `kEdgeWidth` wide, around the neutral looks' glyphs, so they read on a
/// panel of either brightness.
QImage drawStatusIcon(Look look, const QString& text, double openness, double shake,
                      app::MenuShows shows, double scale, const QColor& templateColor,
                      bool dim = false, const QColor& edge = QColor());
inline constexpr double kDimTextAlpha = 0.45;
inline constexpr double kEdgeWidth = 1;

/// A panel's brightness as the desktop reports it.
enum class PanelScheme { dark, light };

/// The ink of the neutral looks on a Linux panel, whose colour no tray host tells: light glyphs
/// on a dark scheme, dark ones on a light scheme, and light glyphs with a dark rim when the
/// scheme is not known, which read on both.
struct PanelInk {
    QColor color;
    QColor edge;  ///< invalid: no rim
};
PanelInk panelInk(std::optional<PanelScheme> scheme);

/// The contrast ratio (1 to 21) of two opaque colours, by their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);

inline constexpr double kBlinkSeconds = 0.18;
inline constexpr double kShakeSeconds = 0.5;
inline constexpr double kBlinkDelayMin = 3.2;
inline constexpr double kBlinkDelayMax = 6.5;

/// Eye openness at blink progress `t` (0..1): closes to 0.1 over the first 40 %, reopens over
/// the rest.
double eyeOpenness(double t);
/// Horizontal eye offset in points at shake progress `t` (0..1): a decaying wobble of three
/// periods.
double shakeOffset(double t);

/// An animation frame of the shake: 25 ms, 40 a second.
inline constexpr double kFrameSeconds = 0.025;

/// One picture of a blink: the eyes' openness, shown from `at` seconds after the blink starts.
struct BlinkFrame {
    double at = 0;
    double openness = 1;
};

/// A blink's pictures: the curve of `eyeOpenness` at its key points, as a drawn blink has them:
/// half shut (36 ms), shut (72 ms, the lowest point), half open (126 ms), open (180 ms, the end).
/// Each frame handed to a tray costs a wake-up and the host's repaint, and a blink comes every
/// few seconds all day; at tray sizes the eyes are a few pixels tall, so frames every 25 ms showed
/// nothing more that one follows in 0.18 s. The same values every time, so each look's pictures
/// are drawn once and kept.
std::span<const BlinkFrame> blinkFrames();

/// The index of the blink frame due `elapsed` seconds after the blink started (the last one whose
/// time has come); -1 before the first.
int dueBlinkFrame(double elapsed);

/// The tray icon's pictures for one look: at rest and each blink frame, each drawn on first use
/// and kept until the look, text, layout, scale or colour changes (figures change seldom; a
/// blink comes every few seconds). The icons share their pixmaps with the pictures, so a tray
/// host's scaled copies stay valid too. Main thread (draws with fonts).
class IconFrames {
public:
    /// The frame that shows the eyes at rest.
    static constexpr int kRest = -1;

    /// Keeps the pictures when nothing differs from the last call, else drops them.
    void setLook(Look look, const QString& text, app::MenuShows shows, double scale,
                 const QColor& templateColor, bool dim = false, const QColor& edge = QColor());
    /// The picture of `frame` (kRest or an index into blinkFrames()); a blink frame with open eyes
    /// is the picture at rest.
    const QImage& image(int frame);
    const QIcon& icon(int frame);
    /// Pictures kept since this object was made.
    int drawn() const { return drawn_; }

    struct Picture {
        QImage image;
        QIcon icon;
    };
    /// A picture of the look at any openness and shake, drawn now and not kept (a shake's).
    Picture draw(double openness, double shake) const;

private:
    Picture& picture(int frame);

    Look look_ = Look::calm;
    QString text_;
    app::MenuShows shows_ = app::MenuShows::both;
    double scale_ = 0;  // none drawn yet
    QColor color_;
    bool dim_ = false;
    QColor edge_;
    std::optional<Picture> rest_;
    std::vector<std::optional<Picture>> blink_;
    int drawn_ = 0;
};

/// Seconds until the next blink, uniform over [3.2, 6.5] (both ends included).
template <typename Engine>
double blinkDelaySeconds(Engine& engine) {
    std::uniform_real_distribution<double> pick(
        kBlinkDelayMin, std::nextafter(kBlinkDelayMax, std::numeric_limits<double>::infinity()));
    // Some libraries' uniform draws can land on the open upper end; keep inside the range.
    return std::clamp(pick(engine), kBlinkDelayMin, kBlinkDelayMax);
}

}  // namespace nuvro::ui
