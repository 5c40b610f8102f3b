/*
 * Builds the texts and step rows of the welcome window from the current device and connection
 * state. welcomeSteps works out which steps are done and which are active, and hands the two
 * provider rows to providerStep, which picks their wording and button. The same providerDone test
 * drives both the rows and the footer, so the two agree about when a provider counts as connected.
 */
#include "app/rules/welcome_steps.h"

namespace nuvro::app {
namespace {

// "Connected", with the plan when one is known.
std::string connectedText(const std::optional<model::ProviderUsage>& usage) {
    std::string text = "Connected";
    if (usage) {
        if (const auto plan = usage->planLabel(); plan && !plan->empty()) {
            text += " · " + *plan;
        }
    }
    return text;
}

WelcomeStep providerStep(int number, model::Provider provider, bool done, bool active,
                         const std::optional<model::ProviderUsage>& usage,
                         std::optional<model::Provider> connecting) {
    const bool isClaude = provider == model::Provider::claude;
    // An empty optional compares unequal to any provider, so no row is in the flow while nothing
    // connects.
    const bool inFlow = connecting == provider;
    WelcomeStep step;
    step.number = number;
    step.done = done;
    step.active = active;
    step.title = isClaude ? "Connect Claude" : "Connect OpenAI";
    step.provider = provider;
    // Returning here leaves button and buttonKind empty, which is how a finished row shows no
    // button.
    if (done) {
        step.subtitle = connectedText(usage);
        return step;
    }
    if (inFlow) {
        step.subtitle =
            isClaude ? "Finish signing in, in your browser" : "Finish signing in with Codex";
    } else {
        step.subtitle = isClaude ? kClaudeSignInHint : kOpenAISignInHint;
    }
    // Wording follows the running flow and colour follows the active step, independently: a flow
    // started on an inactive row reads "Open again" in "ghost".
    step.button = inFlow ? "Open again" : "Connect";
    step.buttonKind = active ? "orange" : "ghost";
    return step;
}

}  // namespace

std::string usbCaption(const model::DeviceInfo& device) {
    // Tested before connected, since an answering device has got past the hello stage.
    if (device.answering) {
        std::string caption = "Found on USB";
        if (device.firmware && !device.firmware->empty()) {
            caption += " · firmware " + *device.firmware;
        }
        return caption;
    }
    return device.connected ? "Saying hello…" : "Waiting for NUVRO on USB";
}

bool providerDone(const Connection& connection) {
    return connection.hasFigures();
}

std::array<WelcomeStep, 3> welcomeSteps(const WelcomeInput& input) {
    const bool answering = input.device.answering;
    const bool claudeDone = providerDone(input.claudeConn);
    const bool openaiDone = providerDone(input.openaiConn);

    WelcomeStep plug;
    plug.number = 1;
    plug.done = answering;
    plug.active = !answering;
    plug.title = "NUVRO plugged in";
    plug.subtitle = answering ? std::string(displayName(input.edition)) + " on USB-C"
                              : "Plug NUVRO in with a USB-C data cable";

    // Step 3 waits for step 2 but not for the device. If OpenAI is connected first, row 3 is done
    // while row 2 stays active as long as the device answers.
    return {
        plug,
        providerStep(2, model::Provider::claude, claudeDone, answering && !claudeDone, input.claude,
                     input.connecting),
        providerStep(3, model::Provider::openai, openaiDone, claudeDone && !openaiDone,
                     input.openai, input.connecting),
    };
}

WelcomeFooter welcomeFooter(const Connection& claudeConn, const Connection& openaiConn) {
    // One connected provider is enough to finish; the other may stay unconnected.
    if (providerDone(claudeConn) || providerDone(openaiConn)) {
        return {"Done", "orange"};
    }
    return {"Skip for now", "text"};
}

// The platform is chosen at compile time, so the answer is fixed for each build.
std::string_view noTrayHint() {
#if defined(__APPLE__)
    return {};
#else
    return "No tray icon here? On GNOME, add the AppIndicator extension.";
#endif
}

}  // namespace nuvro::app
