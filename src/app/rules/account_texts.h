#pragma once

#include "app/rules/choices.h"
#include "model/device.h"
#include "model/usage.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro::app {

// Texts and rules of the Accounts and About settings pages. Pure functions of their input, so
// the pages only bind to them; every platform difference in wording lives in account_texts.cpp.
// Thread safety: none needed (no shared state).

/// "Claude" or "OpenAI".
std::string_view providerName(model::Provider provider);

/// A provider card's status line. `connecting` is the provider whose connect flow is running.
std::string connectionText(model::Provider provider, const Connection& conn,
                           std::optional<model::Provider> connecting);

/// The card is selected (orange border) while shown and its figures flow.
bool accountSelected(bool show, const Connection& conn);

/// The card's button; none while the provider is hidden.
enum class AccountButton { none, connect, openAgain, reconnect };
AccountButton accountButton(model::Provider provider, bool show, const Connection& conn,
                            std::optional<model::Provider> connecting);
/// "Connect", "Open again", "Reconnect", or empty for none.
std::string_view buttonLabel(AccountButton button);

/// The show switch's tooltip: "Showing Claude on NUVRO" or "Claude hidden".
std::string showTooltip(model::Provider provider, bool show);

/// The paragraph under the cards: what is read and where the sign-in stays.
std::string_view signInParagraph();

/// The About page's title, e.g. "NUVRO Link for Mac.".
std::string_view aboutTitle();

/// The credits line: the rights notice, then the fonts' and three.js's licences.
std::string_view creditsLine();

/// One of the About page's figure cards.
struct AboutFact {
    std::string label;
    std::string value;
    std::string note;
    bool operator==(const AboutFact&) const = default;
};
/// App, Firmware and Synced. `lastUsage` and `now` are wall-clock seconds; no `lastUsage` means
/// no usage was published yet.
std::array<AboutFact, 3> aboutFacts(std::string_view appVersion, const model::DeviceInfo& device,
                                    std::optional<double> lastUsage, double now);

/// The Updates row: its detail and its button ("Check now", kind "ghost", without a release;
/// "Download", kind "orange", with one).
struct UpdateRow {
    std::string detail;
    std::string_view button;
    std::string_view kind;
    bool operator==(const UpdateRow&) const = default;
};
/// `version` of the release found, none without one; `notes` may be empty.
UpdateRow updateRow(const std::optional<std::string>& version, std::string_view notes);

}  // namespace nuvro::app
