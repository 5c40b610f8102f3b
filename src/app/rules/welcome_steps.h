#pragma once

#include "app/rules/choices.h"
#include "model/device.h"
#include "model/usage.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro::app {

// What the first-run welcome window shows: the USB caption, the three steps (plug in, connect
// Claude, connect OpenAI) and the footer button. Pure functions of the model's state, so the
// window re-reads them on every change and keeps nothing itself.

/// Step 2's subtitle before the user signs in: where sign-in happens.
inline constexpr std::string_view kClaudeSignInHint = "Opens claude.ai to sign in";
/// Step 3's subtitle before the user signs in.
inline constexpr std::string_view kOpenAISignInHint = "Opens chatgpt.com to sign in";

/// The model state the welcome window follows.
struct WelcomeInput {
    model::DeviceInfo device;
    Edition edition = Edition::nuvro;
    std::optional<model::ProviderUsage> claude;
    std::optional<model::ProviderUsage> openai;
    Connection claudeConn;
    Connection openaiConn;
    /// The provider whose connect flow runs, if any.
    std::optional<model::Provider> connecting;
};

/// One step row. `button` is empty when the row shows none (step 1, or a step already done);
/// `buttonKind` is then empty too, else "orange" (the active step) or "ghost".
struct WelcomeStep {
    int number = 0;  ///< 1, 2 or 3.
    bool done = false;
    bool active = false;
    std::string title;
    std::string subtitle;
    std::string button;
    std::string_view buttonKind;
    /// The provider the button connects (steps 2 and 3).
    std::optional<model::Provider> provider;

    bool operator==(const WelcomeStep&) const = default;
};

/// The footer's closing button: "Done" as an "orange" pill once a provider is done, else
/// "Skip for now" as a plain "text" button.
struct WelcomeFooter {
    std::string_view label;
    std::string_view kind;

    bool operator==(const WelcomeFooter&) const = default;
};

/// The line under the twin: "Found on USB" (with " · firmware <version>" when known) while the
/// device answers, "Saying hello…" while its port is open, else "Waiting for NUVRO on USB".
std::string usbCaption(const model::DeviceInfo& device);

/// A provider's step is done while its figures flow, live (`connected`) or from a fallback
/// (`partial`).
bool providerDone(const Connection& connection);

/// The rows in order. Step 1 is active until the device answers; step 2 while the device answers
/// and Claude is not done; step 3 once Claude is done and OpenAI is not. Steps can be done out of
/// order, and a done step is never active.
std::array<WelcomeStep, 3> welcomeSteps(const WelcomeInput& input);

WelcomeFooter welcomeFooter(const Connection& claudeConn, const Connection& openaiConn);

/// The footer's one line on getting a tray icon, shown when the desktop has no tray host; empty
/// where the system always has one (macOS's menu bar).
std::string_view noTrayHint();

}  // namespace nuvro::app
