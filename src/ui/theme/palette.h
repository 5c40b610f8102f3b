#pragma once

// The app's one colour palette, sRGB with components out of 255. The tray icon draws with these
// and the views read them through the QML singleton `Theme` (theme/palette_qml.h).

#include "app/rules/choices.h"

#include <optional>
#include <string_view>

namespace nuvro::ui::palette {

struct Color {
    int r, g, b;
    double alpha = 1.0;
};

inline constexpr Color kWhite{255, 255, 255};
inline constexpr Color kInkRgb{247, 245, 241};

inline constexpr Color bgDeep{15, 15, 17};
inline constexpr Color bgPanel{20, 20, 23};
inline constexpr Color bgCard{25, 25, 29};
inline constexpr Color line{255, 255, 255, 0.08};
inline constexpr Color lineStrong{255, 255, 255, 0.14};
inline constexpr Color wash{255, 255, 255, 0.06};
inline constexpr Color ink = kInkRgb;
inline constexpr Color ink70{247, 245, 241, 0.70};
inline constexpr Color ink55{247, 245, 241, 0.55};
inline constexpr Color ink42{247, 245, 241, 0.42};
inline constexpr Color orange{217, 119, 87};
inline constexpr Color orangeSoft{240, 164, 135};
inline constexpr Color onOrange{28, 14, 8};
inline constexpr Color peach{255, 233, 220};
inline constexpr Color red{229, 83, 61};
inline constexpr Color amber{242, 179, 61};
inline constexpr Color green{16, 163, 127};
inline constexpr Color greenSoft{111, 211, 181};

// Component colours outside the palette.
inline constexpr Color white7{255, 255, 255, 0.07};
inline constexpr Color white11{255, 255, 255, 0.11};
inline constexpr Color white12{255, 255, 255, 0.12};
inline constexpr Color orangeHover{228, 138, 108};
inline constexpr Color knobOn{255, 246, 241};
inline constexpr Color eyeGlow{255, 200, 170};
/// The General page's menu-bar preview strip (at 95 % opacity).
inline constexpr Color previewStrip{48, 48, 53, 0.95};

/// The colour a usage level is drawn in: red at and past 90 %, amber from 75 %; none while calm,
/// where each surface keeps its own colour. The tray icon, the cards and the preview share it.
inline constexpr std::optional<Color> levelColor(app::Level level) {
    switch (level) {
        case app::Level::red:
        case app::Level::limit:
            return red;
        case app::Level::amber:
            return amber;
        case app::Level::calm:
        case app::Level::unknown:
            break;
    }
    return std::nullopt;
}

/// The battery badge's colour for its tone ("normal", "charging" or "low").
inline constexpr Color toneColor(std::string_view tone) {
    if (tone == "charging") {
        return greenSoft;
    }
    if (tone == "low") {
        return red;
    }
    return Color{kInkRgb.r, kInkRgb.g, kInkRgb.b, 0.8};
}

}  // namespace nuvro::ui::palette
