// The Accounts and About pages' texts and rules, over every connection state of both providers.
#include "app/rules/account_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvro::app {
namespace {

using model::Provider;
using Kind = Connection::Kind;

constexpr Provider kClaude = Provider::claude;
constexpr Provider kOpenAI = Provider::openai;

// One of each state, the text-carrying ones with a text.
std::vector<Connection> everyState() {
    // The connected state comes twice because its text may be empty. The sweeps below see only
    // what this list holds, so a new state must be added here to be covered.
    return {Connection::connected("Max 20x"),
            Connection::connected(""),
            Connection::partial("sign-in refused"),
            Connection::notConnected("no sign-in"),
            Connection::checking(),
            Connection::off()};
}

// No sign-in running, then one for each provider, so that a card meets both its own flow and the
// other's. With the six connections above this gives 18 combinations for each provider.
const std::optional<Provider> kConnectingCases[] = {std::nullopt, kClaude, kOpenAI};

// Labels a failed combination. The quotes keep an empty connection text visible, and "none" stands
// for no running sign-in.
std::string describe(Provider p, const Connection& c, std::optional<Provider> connecting) {
    return std::string(model::rawValue(p)) + " " + std::string(kindName(c.kind)) + " '" + c.text +
           "' connecting " + (connecting ? std::string(model::rawValue(*connecting)) : "none");
}

// Pins the exact wording while no sign-in runs. An empty plan text must take its separator with
// it, leaving one dot instead of two, and a partial connection reads the same for both providers.
TEST(ConnectionText, ReadsEachStateForEachProvider) {
    struct Case {
        Provider provider;
        Connection conn;
        const char* text;
    } cases[] = {
        {kClaude, Connection::connected("Max 20x"),
         "Connected \u00b7 Max 20x \u00b7 via Claude Code"},
        {kClaude, Connection::connected(""), "Connected \u00b7 via Claude Code"},
        {kOpenAI, Connection::connected("Plus"), "Connected \u00b7 Plus \u00b7 via Codex"},
        {kOpenAI, Connection::connected(""), "Connected \u00b7 via Codex"},
        {kClaude, Connection::partial("sign-in refused"),
         "From the Claude app only (sign-in refused)"},
        {kOpenAI, Connection::partial("x"), "From the Claude app only (x)"},
        {kClaude, Connection::notConnected("no sign-in"), "Not connected \u00b7 no sign-in"},
        {kOpenAI, Connection::notConnected("no Codex sign-in on this computer"),
         "Not connected \u00b7 no Codex sign-in on this computer"},
        {kClaude, Connection::checking(), "Checking\u2026"},
        {kOpenAI, Connection::checking(), "Checking\u2026"},
        {kClaude, Connection::off(), "Hidden on NUVRO"},
        {kOpenAI, Connection::off(), "Hidden on NUVRO"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connectionText(c.provider, c.conn, std::nullopt), c.text)
            << describe(c.provider, c.conn, std::nullopt);
    }
}

// Takes the text without a running flow as the baseline, so this test checks only when the waiting
// text replaces it; the table above fixes the baseline's wording.
TEST(ConnectionText, WaitsForTheSignInOnlyWhileItsOwnFlowRunsAndNothingFlows) {
    for (const Provider p : model::kProviders) {
        for (const auto& conn : everyState()) {
            const std::string idle = connectionText(p, conn, std::nullopt);
            for (const auto connecting : kConnectingCases) {
                SCOPED_TRACE(describe(p, conn, connecting));
                // An empty optional equals no provider, so the waiting text needs a flow that is
                // running and is this provider's own. A flow for the other provider leaves the
                // text as it was.
                const bool waits = conn.kind == Kind::notConnected && connecting == p;
                EXPECT_EQ(connectionText(p, conn, connecting),
                          waits ? std::string("Waiting for your sign-in\u2026") : idle);
            }
        }
    }
}

TEST(AccountCard, IsSelectedWhileShownWithFiguresFlowing) {
    for (const auto& conn : everyState()) {
        SCOPED_TRACE(kindName(conn.kind));
        // The kinds are spelled out here instead of asking the connection, so checking,
        // notConnected and off must all leave a shown card unselected.
        const bool flowing = conn.kind == Kind::connected || conn.kind == Kind::partial;
        EXPECT_EQ(accountSelected(true, conn), flowing);
        // Hidden: unselected at once, before the next publication says "off".
        EXPECT_FALSE(accountSelected(false, conn));
    }
}

TEST(AccountCard, OffersTheButtonItsStateCallsFor) {
    for (const Provider p : model::kProviders) {
        for (const auto& conn : everyState()) {
            for (const auto connecting : kConnectingCases) {
                SCOPED_TRACE(describe(p, conn, connecting));
                // A hidden card offers nothing, whatever its connection and even while its own
                // sign-in runs.
                EXPECT_EQ(accountButton(p, false, conn, connecting), AccountButton::none);

                AccountButton expected;
                // Figures outrank a running sign-in: once they flow, the value of connecting no
                // longer matters and only the provider decides.
                if (conn.hasFigures()) {
                    expected = p == kClaude ? AccountButton::reconnect : AccountButton::none;
                } else {
                    // This covers checking and off as well as notConnected. A sign-in running for
                    // the other provider still leaves "connect" here.
                    expected = connecting == p ? AccountButton::openAgain : AccountButton::connect;
                }
                const auto button = accountButton(p, true, conn, connecting);
                EXPECT_EQ(button, expected);
                // States the rule apart from the expected value worked out above, so it still
                // holds if that calculation is edited.
                if (p == kOpenAI) {
                    EXPECT_NE(button, AccountButton::reconnect);
                }
            }
        }
    }
}

TEST(AccountCard, ButtonsAndTooltipsRead) {
    EXPECT_EQ(buttonLabel(AccountButton::connect), "Connect");
    EXPECT_EQ(buttonLabel(AccountButton::openAgain), "Open again");
    EXPECT_EQ(buttonLabel(AccountButton::reconnect), "Reconnect");
    // The absent button has a label too, the empty string, so a caller can ask for one without
    // testing for none first.
    EXPECT_EQ(buttonLabel(AccountButton::none), "");

    EXPECT_EQ(showTooltip(kClaude, true), "Showing Claude on NUVRO");
    EXPECT_EQ(showTooltip(kClaude, false), "Claude hidden");
    EXPECT_EQ(showTooltip(kOpenAI, true), "Showing OpenAI on NUVRO");
    EXPECT_EQ(showTooltip(kOpenAI, false), "OpenAI hidden");
    EXPECT_EQ(providerName(kClaude), "Claude");
    EXPECT_EQ(providerName(kOpenAI), "OpenAI");
}

// The branch is chosen at compile time, so one build checks one platform's wording; a change to
// the other needs a build there.
TEST(PlatformTexts, NameThisPlatform) {
#if defined(__APPLE__)
    EXPECT_EQ(aboutTitle(), "NUVRO Link for Mac.");
    EXPECT_NE(signInParagraph().find("Keychain"), std::string_view::npos);
    EXPECT_EQ(aboutFacts("1.0", {}, std::nullopt, 0)[0].note, "NUVRO Link for Mac");
#else
    EXPECT_EQ(aboutTitle(), "NUVRO Link for Linux.");
    // The note carries the title's words without its closing full stop. A default device and no
    // last sync are enough, since only the first fact is read.
    EXPECT_EQ(aboutFacts("1.0", {}, std::nullopt, 0)[0].note, "NUVRO Link for Linux");
    const auto paragraph = signInParagraph();
    EXPECT_NE(paragraph.find("Claude Code's and Codex's own files on this computer"),
              std::string_view::npos);
    // The search is case-sensitive and matches inside words, so even "Machine" in the paragraph
    // would fail this.
    EXPECT_EQ(paragraph.find("Mac"), std::string_view::npos);
    EXPECT_EQ(paragraph.find("Keychain"), std::string_view::npos);
#endif
    // Outside the platform branches: this promise must stand in the paragraph on either side.
    EXPECT_NE(signInParagraph().find("NUVRO never sees your chats or passwords."),
              std::string_view::npos);
}

TEST(Credits, CarryTheRightsNoticeAndEveryLicence) {
    const auto credits = creditsLine();
    // Position 0 means the line must begin with the notice, not merely contain it.
    EXPECT_EQ(credits.find("\u00a9 2026 NUVRO"), 0u);
    // Each part is searched for on its own, so the words between them and their order may change
    // without breaking the test.
    for (const char* part :
         {"Inter, Inter Tight and DM Mono", "SIL Open Font License", "three.js", "MIT License"}) {
        EXPECT_NE(credits.find(part), std::string_view::npos) << part;
    }
}

TEST(AboutFacts, ReadVersionFirmwareAndLastSync) {
    // A fixed clock passed in as an argument makes the ages exact: now - 42 reads as seconds, now
    // - 180 is 180 / 60 = 3 minutes, and no difference at all reads "just now".
    const double now = 1'750'000'000;
    model::DeviceInfo unplugged;
    model::DeviceInfo answering;
    answering.connected = true;
    answering.answering = true;
    answering.firmware = "0.5.4";
    model::DeviceInfo silent = answering;  // plugged in, firmware known from before, no "hi" yet
    silent.answering = false;
    // The firmware value and its note are decided separately: this device answers but has no
    // version to show, while the silent one shows a version under "Not connected".
    model::DeviceInfo blank = answering;
    blank.firmware = "";

    struct Case {
        const char* name;
        model::DeviceInfo device;
        std::optional<double> lastUsage;
        const char* firmware;
        const char* firmwareNote;
        const char* synced;
    } cases[] = {
        {"unplugged, never synced", unplugged, std::nullopt, "--", "Not connected", "--"},
        {"answering", answering, now - 42, "0.5.4", "On your NUVRO", "42 s ago"},
        {"not answering", silent, now - 180, "0.5.4", "Not connected", "3 min ago"},
        {"empty firmware", blank, now, "--", "On your NUVRO", "just now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto facts = aboutFacts("2.1.0", c.device, c.lastUsage, now);
        EXPECT_EQ(facts[0].label, "App");
        EXPECT_EQ(facts[0].value, "2.1.0");
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. The position in facts is part of the contract too: app, firmware, synced.
        EXPECT_EQ((AboutFact{"Firmware", c.firmware, c.firmwareNote}), facts[1]);
        EXPECT_EQ((AboutFact{"Synced", c.synced, "Usage refreshes every 2 min"}), facts[2]);
    }
}

// The version's presence alone picks the row; notes are added after a dot only when there is a
// version and they are not empty.
TEST(UpdateRow, OffersACheckOrTheDownload) {
    struct Case {
        std::optional<std::string> version;
        const char* notes;
        UpdateRow row;
    } cases[] = {
        {std::nullopt, "", {"You have the latest NUVRO Link", "Check now", "ghost"}},
        // Notes without a release are not shown.
        {std::nullopt, "ignored", {"You have the latest NUVRO Link", "Check now", "ghost"}},
        {"2.2.0", "", {"NUVRO Link 2.2.0 is ready", "Download", "orange"}},
        {"2.2.0",
         "Faster sync",
         {"NUVRO Link 2.2.0 is ready \u00b7 Faster sync", "Download", "orange"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.detail);
        // Compares whole rows, so the sentence, the button's label and its style must change
        // together.
        EXPECT_EQ(updateRow(c.version, c.notes), c.row);
    }
}

}  // namespace
}  // namespace nuvro::app
