#pragma once

#include "app/rules/choices.h"

#include <optional>
#include <string>
#include <string_view>

namespace nuvro::ui {

/// How one twin frames the device. The page interprets the numbers; the host only passes them.
struct TwinOptions {
    double zoom = 1.0;
    double amp = 0.42;
    double base = -0.32;
    bool shadow = true;
    bool operator==(const TwinOptions&) const = default;
};

/// Options of a view made without any (the defaults above), and of the three places a twin shows.
inline constexpr TwinOptions kDefaultTwin{};
inline constexpr TwinOptions kPopoverTwin{1.06, 0.38, -0.3, true};
inline constexpr TwinOptions kDevicePageTwin{1.0, 0.45, -0.3, false};
inline constexpr TwinOptions kWelcomeTwin{0.9, 0.5, -0.28, true};

/// What the user's device looks like, as the settings say.
struct TwinLook {
    app::Edition edition = app::Edition::nuvro;
    app::CaseColor front = app::CaseColor::terracotta;
    std::optional<app::CaseColor> back = app::CaseColor::graphite;
    bool operator==(const TwinLook&) const = default;

    /// The back colour, the front's where the back matches it.
    app::CaseColor backOrFront() const { return back.value_or(front); }
};

/// `text` as a JSON string literal, quotes included; `""` when it is not well-formed UTF-8.
std::string jsString(std::string_view text);

/// A double as script or URL text: the shortest decimal that reads back to it, with at least
/// one digit after the point ("1.0", "0.42", "-0.32"); "0.0" for a value that is not finite.
std::string twinNumber(double value);

/// The page for `look` framed by `options`: "nuvro://app/twin.html?edition=…&front=…&back=…
/// &zoom=…&amp=…&base=…&shadow=1", in that order.
std::string twinURL(const TwinLook& look, const TwinOptions& options);

/// Why no web view may start for the user running this process, if something rules it out
/// before trying (Chromium's sandbox as root, which ends the whole process); absent otherwise.
std::optional<std::string> twinWebEngineRefusal();

/// The start of the log line that says why the 3D twin cannot show.
inline constexpr std::string_view kTwinCannotShow = "3D NUVRO cannot show (the picture stays): ";

}  // namespace nuvro::ui
