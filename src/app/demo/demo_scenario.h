#pragma once

#include "model/usage.h"

#include <string>

namespace nuvro::app {

/// The length of the demo's story, seconds; it then starts again.
inline constexpr double kDemoCycle = 240;

/// The device's own state at one moment of the demo.
struct DemoDeviceState {
    double batteryPct = 0;  ///< Percent.
    bool charging = false;  ///< On the USB cable and charging (false once full).
    double hours = 0;       ///< Hours to full while charging, hours left otherwise.
    bool asleep = false;    ///< The device naps (its own sleep, not the computer's).
};

/// Everything the demo shows at one moment.
struct DemoMoment {
    model::UsageSnapshot usage;  ///< Both providers; `version` is left at 0.
    DemoDeviceState device;
};

/// The demo's story at `seconds` since it started (any value; it repeats every `kDemoCycle`),
/// with reset times placed on the wall clock from `wallNow` (seconds since 1970) so a reset
/// shown as "in 2 min" happens 2 minutes later. Both providers move through calm, amber, red
/// and the limit and reset, half a cycle apart; the device's battery drains, then charges to
/// full; the device naps once per cycle. Pure.
DemoMoment demoMoment(double seconds, double wallNow);

/// The text every demo figure carries as its source.
inline constexpr std::string_view kDemoSource = "Demo";

}  // namespace nuvro::app
