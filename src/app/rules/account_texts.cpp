/*
 * Words the Accounts and About pages from the provider, its connection state and the running
 * connect flow. The status line and the button are worked out separately from the same
 * `Connection` and `connecting` values, so a change to one usually needs a look at the other.
 * Functions returning `std::string_view` point at literals or a static string, so callers may keep
 * the result; sentences put together from parts are returned as owned strings.
 */
#include "app/rules/account_texts.h"

#include "app/rules/format.h"
#include "link/engine.h"

namespace nuvro::app {
namespace {

using Kind = Connection::Kind;

#if defined(__APPLE__)
// The platform is chosen at compile time. Both wordings make the same promise and differ in where
// the sign-in is kept, so edit them together.
constexpr std::string_view kSignIn =
    "NUVRO Link reads your plan usage with the official sign-in of Claude Code and Codex on this "
    "Mac. Your sign-in stays in your Mac's Keychain and only goes to Anthropic or OpenAI. NUVRO "
    "never sees your chats or passwords.";
#else
constexpr std::string_view kSignIn =
    "NUVRO Link reads your plan usage with the official sign-in of Claude Code and Codex on this "
    "computer. Your sign-in stays in Claude Code's and Codex's own files on this computer and "
    "only goes to Anthropic or OpenAI. NUVRO never sees your chats or passwords.";
#endif

constexpr std::string_view kCredits =
    "\u00a9 2026 NUVRO. Inter, Inter Tight and DM Mono are used under the SIL Open Font License; "
    "three.js, which draws the 3D view, under the MIT License.";

}  // namespace

// A two-way test: any provider other than Claude is called OpenAI, so a third one would need its
// own case here and in `connectionText`.
std::string_view providerName(model::Provider provider) {
    return provider == model::Provider::claude ? "Claude" : "OpenAI";
}

std::string connectionText(model::Provider provider, const Connection& conn,
                           std::optional<model::Provider> connecting) {
    switch (conn.kind) {
        case Kind::connected: {
            std::string text = "Connected";
            // The label is optional: with "Max" the Claude line reads "Connected · Max · via
            // Claude Code", without it "Connected · via Claude Code".
            if (!conn.text.empty()) {
                text += " \u00b7 " + conn.text;
            }
            text += provider == model::Provider::claude ? " \u00b7 via Claude Code"
                                                        : " \u00b7 via Codex";
            return text;
        }
        case Kind::partial:
            return "From the Claude app only (" + conn.text + ")";
        case Kind::notConnected:
            // An empty `connecting` never equals a provider, so only this provider's own flow
            // changes the text. The other states keep their wording while a flow runs.
            if (connecting == provider) {
                return "Waiting for your sign-in\u2026";
            }
            return "Not connected \u00b7 " + conn.text;
        case Kind::checking:
            return "Checking\u2026";
        case Kind::off:
            return "Hidden on NUVRO";
    }
    return {};
}

bool accountSelected(bool show, const Connection& conn) {
    return show && conn.hasFigures();
}

// Hidden is tested first and beats everything else. A shown provider without figures offers "Open
// again" during its own connect flow and "Connect" otherwise, even if the other provider's flow is
// running.
AccountButton accountButton(model::Provider provider, bool show, const Connection& conn,
                            std::optional<model::Provider> connecting) {
    if (!show) {
        return AccountButton::none;
    }
    if (!conn.hasFigures()) {
        return connecting == provider ? AccountButton::openAgain : AccountButton::connect;
    }
    // Only Claude's sign-in can be renewed from here; Codex renews its own.
    return provider == model::Provider::claude ? AccountButton::reconnect : AccountButton::none;
}

std::string_view buttonLabel(AccountButton button) {
    switch (button) {
        case AccountButton::connect:
            return "Connect";
        case AccountButton::openAgain:
            return "Open again";
        case AccountButton::reconnect:
            return "Reconnect";
        case AccountButton::none:
            break;
    }
    return {};
}

std::string showTooltip(model::Provider provider, bool show) {
    // A `std::string` is needed here because `+` does not join a literal and a `std::string_view`.
    const std::string name(providerName(provider));
    return show ? "Showing " + name + " on NUVRO" : name + " hidden";
}

std::string_view signInParagraph() {
    return kSignIn;
}

// The joined text is static because the returned view points into it; a plain local would be gone
// by the time the caller reads it.
std::string_view aboutTitle() {
    // The program's one name per platform, as a sentence.
    static const std::string title = std::string(link::kLinkTitle) + ".";
    return title;
}

std::string_view creditsLine() {
    return kCredits;
}

std::array<AboutFact, 3> aboutFacts(std::string_view appVersion, const model::DeviceInfo& device,
                                    std::optional<double> lastUsage, double now) {
    // Value and note are decided separately: a known firmware "1.4.0" is still shown when the
    // device is not answering, with "Not connected" under it. Missing and empty firmware both give
    // "--".
    return {{
        {"App", std::string(appVersion), std::string(link::kLinkTitle)},
        {"Firmware", device.firmware && !device.firmware->empty() ? *device.firmware : "--",
         device.answering ? "On your NUVRO" : "Not connected"},
        {"Synced", lastUsage ? agoText(lastUsage, now) : "--", "Usage refreshes every 2 min"},
    }};
}

// Only `version` decides whether there is a release; notes without one are ignored. Version
// "1.2.3" with the notes "Faster sync" gives "NUVRO Link 1.2.3 is ready · Faster sync".
UpdateRow updateRow(const std::optional<std::string>& version, std::string_view notes) {
    if (!version) {
        return {"You have the latest NUVRO Link", "Check now", "ghost"};
    }
    std::string detail = "NUVRO Link " + *version + " is ready";
    if (!notes.empty()) {
        detail += " \u00b7 ";
        detail += notes;
    }
    return {std::move(detail), "Download", "orange"};
}

}  // namespace nuvro::app
