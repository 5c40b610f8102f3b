// The Accounts and About settings pages over a real AppModel whose page actions are recorded:
// every connection state of both providers, the show switches, the About facts and rows, the
// update offer and bringing the old helper back, with a PNG of each state.
#include "quick_render.h"
#include "view_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::ui::testing {
namespace {

using model::Provider;

// A page of the settings window at the width it has there, over a model whose page actions are
// recorded in `calls`.
struct Page : ViewParts<Page> {
    // Holds one entry for each recorded action, in the order they came. The tests compare the
    // whole vector, so an action too many fails them as well as a missing one. It is declared
    // ahead of `f` and `view`, and so outlives the model whose hooks write to it.
    std::vector<std::string> calls;
    bool parked = false;                // the old helper's parked file exists
    bool restoreWorks = true;           // bringing the helper back removes that file
    std::optional<app::Release> found;  // what the next update check finds
    // The hooks capture the Page and read `parked`, `restoreWorks` and `found` when they run, so a
    // test may change those after the page is open. A Page must not be copied or moved, as the
    // hooks would still point at the first one.
    ViewFixture f{[this](app::AppModelHooks& hooks) {
        hooks.refresh = [this](bool renew) { calls.push_back(renew ? "renew" : "poll"); };
        hooks.connect = [this](Provider p) {
            calls.push_back("connect " + std::string(model::rawValue(p)));
        };
        hooks.reconnectClaude = [this] { calls.emplace_back("reconnect claude"); };
        // The answer is stored within the call, so the update row can change by the time a click
        // returns. An empty `found` stands for a check that finds nothing newer.
        hooks.checkForUpdate = [this] {
            calls.emplace_back("check for update");
            f.model().setUpdate(found);
        };
        hooks.openUrl = [this](const std::string& url) { calls.push_back("open " + url); };
        hooks.makerHost = [] { return std::string("https://nuvro.example"); };
        hooks.revealLog = [this] { calls.emplace_back("reveal log"); };
        hooks.helperParked = [this] { return parked; };
        hooks.bringBackHelper = [this] {
            calls.emplace_back("bring back helper");
            // With the file there, a restore that works makes `parked` false and one that fails
            // leaves it true; without the file it stays false either way.
            parked = parked && !restoreWorks;
        };
    }};
    QuickRender view;

    // The model is bound before the QML is loaded, so that the page finds it while its bindings
    // are first evaluated. A failed load is reported here with the QML errors and returned as
    // false, since a helper that returns a value cannot use ASSERT; callers wrap it in
    // ASSERT_TRUE.
    bool open(const char* page) {
        f.bind(view);
        const bool loaded =
            view.loadText(settingsPageHost(page), QUrl(qs("qrc:/nuvro/windows/qml/PageHost.qml")));
        EXPECT_TRUE(loaded) << view.errors().toStdString();
        return loaded;
    }
    bool hasStaticText(const QString& name) {
        const auto tree = accessibleTree(view.window());
        return std::any_of(tree.begin(), tree.end(), [&](const AccessibleNode& n) {
            return n.role == QAccessible::StaticText && n.name == name;
        });
    }
};

// A usage record with figures and this plan (none: the source named no plan).
model::ProviderUsage figures(std::optional<std::string> plan) {
    return ViewFixture::usage(42, 17, std::move(plan));
}

// What one provider card should show.
struct CardView {
    const char* status;
    const char* button;  // empty: none
    bool selected;
    bool soft;  // the status in the provider's light colour
};

// ---- Accounts ----

struct AccountsCase {
    const char* name;
    std::function<void(app::AppModel&)> arrange;
    CardView claude;
    CardView openai;
};

// Puts one poll's outcome into the model: a provider without a record has no figures, and
// `claudeLive` false brings the refusal text that the status line then quotes. The show flags are
// taken from the model as it stands, so a case that hides a provider must set the switches first.
void publishStates(app::AppModel& m, std::optional<model::ProviderUsage> claude, bool claudeLive,
                   std::optional<model::ProviderUsage> openai) {
    model::UsageSnapshot snapshot;
    snapshot.claude = std::move(claude);
    snapshot.openai = std::move(openai);
    snapshot.version = 1;
    m.applyUsage(snapshot, claudeLive ? "" : "sign-in refused", claudeLive, false, m.showClaude(),
                 m.showOpenAI());
}

// Each entry pairs a way to arrange the model with the two cards expected from it. The plan goes
// in as raw text and is expected tidied: "MAX 20X" becomes "Max 20×" and "plus" becomes "Plus".
std::vector<AccountsCase> accountsCases() {
    // The reason after the dot is the error text that publishStates passes for Claude, so the two
    // literals have to change together.
    const char* notClaude = "Not connected \u00b7 sign-in refused";
    const char* notCodex = "Not connected \u00b7 no Codex sign-in on this computer";
#if defined(__APPLE__)
    notCodex = "Not connected \u00b7 no Codex sign-in on this Mac";
#endif
    const char* waiting = "Waiting for your sign-in\u2026";
    return {
        {"connected",
         [](app::AppModel& m) { publishStates(m, figures("MAX 20X"), true, figures("plus")); },
         {"Connected \u00b7 Max 20\u00d7 \u00b7 via Claude Code", "Reconnect", true, true},
         {"Connected \u00b7 Plus \u00b7 via Codex", "", true, true}},
        {"connected_no_plan",
         [](app::AppModel& m) {
             // With no plan name the status loses that whole part, separator included, rather than
             // showing a gap.
             publishStates(m, figures(std::nullopt), true, figures(std::nullopt));
         },
         {"Connected \u00b7 via Claude Code", "Reconnect", true, true},
         {"Connected \u00b7 via Codex", "", true, true}},
        {"partial",
         [](app::AppModel& m) { publishStates(m, figures("pro"), false, std::nullopt); },
         {"From the Claude app only (sign-in refused)", "Reconnect", true, true},
         {notCodex, "Connect", false, false}},
        {"not_connected",
         [](app::AppModel& m) { publishStates(m, std::nullopt, false, std::nullopt); },
         {notClaude, "Connect", false, false},
         {notCodex, "Connect", false, false}},
        {"checking",
         [](app::AppModel&) {},
         {"Checking\u2026", "Connect", false, false},
         {"Checking\u2026", "Connect", false, false}},
        {"off",
         [](app::AppModel& m) {
             m.setShowClaude(false);
             m.setShowOpenAI(false);
             publishStates(m, std::nullopt, false, std::nullopt);
         },
         {"Hidden on NUVRO", "", false, false},
         {"Hidden on NUVRO", "", false, false}},
        {"connecting_claude",
         [](app::AppModel& m) {
             // A finished poll comes first, so that Claude would say Not connected; the running
             // sign-in then replaces that text with the waiting one and turns Connect into Open
             // again, while OpenAI's card keeps its own state.
             publishStates(m, std::nullopt, false, std::nullopt);
             m.setConnecting(Provider::claude);
         },
         {waiting, "Open again", false, false},
         {notCodex, "Connect", false, false}},
        {"connecting_openai",
         [](app::AppModel& m) {
             publishStates(m, std::nullopt, false, std::nullopt);
             m.setConnecting(Provider::openai);
         },
         {notClaude, "Connect", false, false},
         {waiting, "Open again", false, false}},
        // Still checking while the flow runs: the button offers the sign-in again.
        {"connecting_checking",
         [](app::AppModel& m) { m.setConnecting(Provider::claude); },
         {"Checking\u2026", "Open again", false, false},
         {"Checking\u2026", "Connect", false, false}},
    };
}

// The colour of a rectangle's border, as drawn.
QRgb borderOf(QQuickItem* item) {
    QObject* border = item != nullptr ? item->property("border").value<QObject*>() : nullptr;
    return border != nullptr ? border->property("color").value<QColor>().rgba() : 0;
}

// Finds the parts by object names made from the provider, such as "claude" + "Status". It returns
// void so that ASSERT can be used, but a failed one ends this helper and not the calling test; the
// trace says which card it was.
void expectCard(Page& p, const std::string& provider, const CardView& want, palette::Color soft) {
    SCOPED_TRACE(provider);
    QQuickItem* card = p.item(provider + "Card");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(p.text(provider + "Name"), provider == "claude" ? qs("Claude") : qs("OpenAI"));
    QQuickItem* status = p.item(provider + "Status");
    EXPECT_EQ(textOf(status), qs(want.status));
    EXPECT_EQ(colorOf(status), rgba(want.soft ? soft : palette::ink42));
    EXPECT_EQ(card->property("selected").toBool(), want.selected);
    // Both sides are booleans, so this fails for an orange border on an unselected card as well as
    // for a missing one on a selected card. The stroke is looked up inside the card, as the same
    // name is used for both cards.
    EXPECT_EQ(borderOf(p.item("cardStroke", card)) == rgba(palette::orange), want.selected);

    QQuickItem* button = p.item(provider + "Button");
    // An empty label means that the card has no button, so visibility is compared with that before
    // the label is read.
    EXPECT_EQ(button->isVisible(), want.button[0] != '\0');
    if (button->isVisible()) {
        EXPECT_EQ(nameOf(button), qs(want.button));
        // Reconnect is the quiet kind; the other two labels, Connect and Open again, are orange.
        EXPECT_EQ(button->property("kind").toString(),
                  std::string(want.button) == "Reconnect" ? qs("quiet") : qs("orange"));
        EXPECT_EQ(button->height(), 36);
    }
    // A screen reader reads the status line by its text.
    EXPECT_TRUE(p.hasStaticText(qs(want.status))) << want.status;
}

TEST(AccountsPage, ShowsEachConnectionStateOfBothProviders) {
    for (const auto& c : accountsCases()) {
        SCOPED_TRACE(c.name);
        // A new page and model for each case, so that no switch or sign-in carries over. The state
        // is arranged before the page opens, which checks that the page shows what it finds and
        // not just later changes.
        Page p;
        c.arrange(p.f.model());
        ASSERT_TRUE(p.open("AccountsPage"));
        p.render(std::string("accounts_") + c.name);

        EXPECT_EQ(p.text("pageEyebrow"), qs("Accounts"));
        EXPECT_EQ(p.text("pageTitleText"), qs("Where the numbers come from."));
        expectCard(p, "claude", c.claude, palette::orangeSoft);
        expectCard(p, "openai", c.openai, palette::greenSoft);
        EXPECT_LT(p.item("claudeCard")->y(), p.item("openaiCard")->y());
        EXPECT_EQ(unreachableTexts(p.view.window()), QStringList());
    }
}

// The label decides the flow: Connect and Open again both start connecting, Reconnect has a call
// of its own. Each row brings the model to a state with the wanted label, and the untouched model
// already offers Connect.
TEST(AccountsPage, ButtonsStartTheFlowTheirLabelNames) {
    struct Case {
        const char* name;
        std::function<void(app::AppModel&)> arrange;
        const char* provider;
        const char* call;
    } cases[] = {
        {"connect claude", [](app::AppModel&) {}, "claude", "connect claude"},
        {"connect openai", [](app::AppModel&) {}, "openai", "connect openai"},
        {"open again", [](app::AppModel& m) { m.setConnecting(Provider::openai); }, "openai",
         "connect openai"},
        {"reconnect",
         [](app::AppModel& m) { publishStates(m, figures("pro"), true, std::nullopt); }, "claude",
         "reconnect claude"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        c.arrange(p.f.model());
        ASSERT_TRUE(p.open("AccountsPage"));
        QQuickItem* button = p.item(std::string(c.provider) + "Button");
        ASSERT_NE(button, nullptr);
        p.view.click(button);
        EXPECT_EQ(p.calls, std::vector<std::string>{c.call});
        // Assistive technology presses it the same way.
        EXPECT_TRUE(accessibleAction(button, QAccessibleActionInterface::pressAction()));
        EXPECT_EQ(p.calls, (std::vector<std::string>{c.call, c.call}));
    }
}

// Follows a switch through two stages: the click changes the model, the stored setting and the
// card's look, while the status text waits for the next published usage. publishStates stands in
// for that poll's answer.
TEST(AccountsPage, SwitchingAProviderOffHidesItAtOnceAndEverywhereAfterThePoll) {
    Page p;
    publishStates(p.f.model(), figures("pro"), true, figures("plus"));
    ASSERT_TRUE(p.open("AccountsPage"));
    QQuickItem* claudeSwitch = p.item("claudeSwitch");
    QQuickItem* claudeCard = p.item("claudeCard");
    ASSERT_TRUE(claudeSwitch != nullptr && claudeCard != nullptr);
    EXPECT_TRUE(checkedOf(claudeSwitch));
    EXPECT_EQ(claudeSwitch->property("tooltip").toString(), qs("Showing Claude on NUVRO"));
    EXPECT_EQ(nameOf(claudeSwitch), qs("Show Claude on NUVRO"));
    EXPECT_EQ(stateOf(claudeSwitch), qs("On"));

    p.view.click(claudeSwitch);
    // Stored, polled, and the card follows before any new figures arrive.
    EXPECT_FALSE(p.f.model().showClaude());
    EXPECT_EQ(p.f.settings().boolean("showClaude"), false);
    EXPECT_EQ(p.calls, std::vector<std::string>{"poll"});
    EXPECT_FALSE(claudeCard->property("selected").toBool());
    EXPECT_FALSE(p.shown("claudeButton"));
    EXPECT_FALSE(checkedOf(claudeSwitch));
    EXPECT_EQ(claudeSwitch->property("tooltip").toString(), qs("Claude hidden"));
    // Still the old text: it comes from the usage published last, which was taken while Claude was
    // shown.
    EXPECT_EQ(p.text("claudeStatus"), qs("Connected \u00b7 Pro \u00b7 via Claude Code"));
    // The other card is untouched.
    EXPECT_TRUE(p.item("openaiCard")->property("selected").toBool());
    // The knob slides over before the picture is taken.
    QQuickItem* knob = p.item("switchKnob", claudeSwitch);
    ASSERT_NE(knob, nullptr);
    // The knob moves by animation, so events are run until it rests at x 3, its place when off; a
    // picture taken earlier could catch it halfway.
    EXPECT_TRUE(runUntil([&] { return knob->x() == 3; }));
    p.render("accounts_claude_switched_off");

    // The record for Claude is now empty and the show flag passed along is false, so the status
    // turns to the hidden text.
    publishStates(p.f.model(), std::nullopt, false, figures("plus"));
    EXPECT_EQ(p.text("claudeStatus"), qs("Hidden on NUVRO"));
    EXPECT_EQ(colorOf(p.item("claudeStatus")), rgba(palette::ink42));

    // Back on through assistive technology: stored and polled again.
    EXPECT_TRUE(accessibleAction(claudeSwitch, QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(p.f.model().showClaude());
    EXPECT_EQ(p.f.settings().boolean("showClaude"), true);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"poll", "poll"}));
    EXPECT_TRUE(checkedOf(claudeSwitch));
    // The same two stages on the way back: the button returns at once, but the hidden text remains
    // because nothing has been published since.
    EXPECT_EQ(p.text("claudeStatus"), qs("Hidden on NUVRO"));
    EXPECT_TRUE(p.shown("claudeButton"));
    EXPECT_EQ(nameOf(p.item("claudeButton")), qs("Connect"));

    // OpenAI's switch stores its own setting.
    p.view.click(p.item("openaiSwitch"));
    EXPECT_FALSE(p.f.model().showOpenAI());
    EXPECT_EQ(p.f.settings().boolean("showOpenAI"), false);
    EXPECT_FALSE(p.item("openaiCard")->property("selected").toBool());
    EXPECT_EQ(p.item("openaiSwitch")->property("tooltip").toString(), qs("OpenAI hidden"));
}

TEST(AccountsPage, SignInParagraphSaysWhereTheSignInStays) {
    Page p;
    ASSERT_TRUE(p.open("AccountsPage"));
    QQuickItem* paragraph = p.item("signInText");
    ASSERT_NE(paragraph, nullptr);
    // This check ties the page to the app's own text; the one after it pins the words that differ
    // by platform, which this one would let through if the text itself changed.
    EXPECT_EQ(textOf(paragraph), app::AccountsPage::signInText());
#if defined(__APPLE__)
    EXPECT_TRUE(textOf(paragraph).contains(qs("Keychain")));
#else
    EXPECT_TRUE(textOf(paragraph).contains(qs("Claude Code's and Codex's own files")));
#endif
    EXPECT_EQ(colorOf(paragraph), rgba(palette::ink42));
    // It wraps inside the page rather than running past it.
    EXPECT_GT(paragraph->property("lineCount").toInt(), 1);
    EXPECT_LE(paragraph->width(), p.item("providerCards")->width());
    EXPECT_EQ(nameOf(paragraph), textOf(paragraph));
}

// ---- About ----

// The About rows shown, by object name, top to bottom.
std::vector<std::string> shownRows(Page& p) {
    // An absent container gives an empty list, so the caller's comparison fails with readable
    // names instead of a crash. The order is that of the child items, which in a QML column runs
    // from top to bottom.
    std::vector<std::string> names;
    QQuickItem* rows = p.item("aboutRows");
    if (rows == nullptr) {
        return names;
    }
    for (QQuickItem* child : rows->childItems()) {
        const std::string name = child->objectName().toStdString();
        if (child->isVisible() && name.ends_with("Row")) {
            names.push_back(name);
        }
    }
    return names;
}

TEST(AboutPage, ShowsTheFactsAndFourRowsWithoutAParkedHelper) {
    Page p;
    ASSERT_TRUE(p.open("AboutPage"));
    p.render("about_plain");

    EXPECT_EQ(p.text("pageEyebrow"), qs("About"));
    EXPECT_EQ(p.text("pageTitleText"), app::AboutPage::title());
    struct FactView {
        const char* name;
        QString value;
        QString note;
    };
#if defined(__APPLE__)
    const QString appNote = qs("NUVRO Link for Mac");
#else
    const QString appNote = qs("NUVRO Link for Linux");
#endif
    // mid(11) drops the first 11 characters of the version line, the length of "NUVRO Link " with
    // its space, as the card is expected to show the rest alone.
    const FactView facts[] = {
        {"factApp", app::App::versionLine().mid(11), appNote},
        {"factFirmware", qs("--"), qs("Not connected")},
        {"factSynced", qs("--"), qs("Usage refreshes every 2 min")},
    };
    for (const auto& fact : facts) {
        SCOPED_TRACE(fact.name);
        QQuickItem* card = p.item(fact.name);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(p.text("factValue", card), fact.value);
        EXPECT_EQ(p.text("factNote", card), fact.note);
        EXPECT_EQ(colorOf(p.item("factNote", card)), rgba(palette::ink42));
    }
    EXPECT_LT(p.item("factApp")->x(), p.item("factFirmware")->x());
    EXPECT_LT(p.item("factFirmware")->x(), p.item("factSynced")->x());

    EXPECT_EQ(shownRows(p),
              (std::vector<std::string>{"updatesRow", "websiteRow", "setupRow", "logRow"}));
    struct RowView {
        const char* row;
        const char* title;
        const char* detail;
        const char* button;
        const char* kind;
    };
    const RowView rows[] = {
        {"updatesRow", "Updates", "You have the latest NUVRO Link", "Check now", "ghost"},
        {"websiteRow", "Website", "nuvro.example", "Open", "ghost"},
        {"setupRow", "Set up and help", "Flashing, cables, questions", "Open", "ghost"},
        {"logRow", "Log", "What NUVRO Link has been doing", "Show", "ghost"},
    };
    // Runs parallel to `rows`: the button at an index belongs to the row at that index, so a new
    // row needs an entry in both.
    const char* buttons[] = {"updateButton", "websiteButton", "setupButton", "logButton"};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].row);
        QQuickItem* row = p.item(rows[i].row);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(p.text("rowTitle", row), qs(rows[i].title));
        EXPECT_EQ(p.text("rowDetail", row), qs(rows[i].detail));
        QQuickItem* button = p.item(buttons[i], row);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(nameOf(button), qs(rows[i].button));
        EXPECT_EQ(button->property("kind").toString(), qs(rows[i].kind));
        EXPECT_EQ(button->height(), 34);
    }

    const QString credits = p.text("credits");
    EXPECT_EQ(credits, app::AboutPage::credits());
    EXPECT_TRUE(credits.startsWith(qs("\u00a9 2026 NUVRO")));
    EXPECT_EQ(colorOf(p.item("credits")), rgba(palette::ink42));
    EXPECT_EQ(unreachableTexts(p.view.window()), QStringList());
}

TEST(AboutPage, RowButtonsOpenWhatTheyName) {
    Page p;
    ASSERT_TRUE(p.open("AboutPage"));
    // The recorder's host has no path: the website button adds "/" and the set-up button "/setup".
    // The log appears twice in the record, once for the click and once for the press.
    p.view.click(p.item("websiteButton"));
    p.view.click(p.item("setupButton"));
    p.view.click(p.item("logButton"));
    EXPECT_TRUE(accessibleAction(p.item("logButton"), QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(p.calls, (std::vector<std::string>{"open https://nuvro.example/",
                                                 "open https://nuvro.example/setup", "reveal log",
                                                 "reveal log"}));
}

TEST(AboutPage, FactsFollowTheDeviceAndTheLastSync) {
    Page p;
    ASSERT_TRUE(p.open("AboutPage"));
    p.f.plugDevice();
    p.f.publishUsage(42, 17, 8, 30);
    p.render("about_device");
    EXPECT_EQ(p.text("factValue", p.item("factFirmware")), qs("1.4.2"));
    EXPECT_EQ(p.text("factNote", p.item("factFirmware")), qs("On your NUVRO"));
    EXPECT_EQ(p.text("factValue", p.item("factSynced")), qs("just now"));

    p.f.unplugDevice();
    EXPECT_EQ(p.text("factNote", p.item("factFirmware")), qs("Not connected"));
}

// One button takes two roles in turn. While nothing newer is known it runs the check; once a
// release is stored it becomes Download and opens that release's address. The notes, when there
// are any, are added to the detail after a dot.
TEST(AboutPage, CheckNowStoresTheReleaseFoundAndDownloadOpensIt) {
    struct Case {
        const char* render;
        const char* notes;
        const char* detail;
    } cases[] = {
        {"about_update", "", "NUVRO Link 2.3.0 is ready"},
        {"about_update_notes", "Quieter nights", "NUVRO Link 2.3.0 is ready \u00b7 Quieter nights"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.render);
        Page p;
        ASSERT_TRUE(p.open("AboutPage"));
        QQuickItem* button = p.item("updateButton");
        ASSERT_NE(button, nullptr);

        // Nothing newer: the row keeps offering the check.
        p.view.click(button);
        EXPECT_EQ(p.calls, std::vector<std::string>{"check for update"});
        EXPECT_EQ(nameOf(button), qs("Check now"));

        p.found = app::Release{"2.3.0", "https://nuvro.example/download/2.3.0", c.notes};
        p.view.click(button);
        EXPECT_EQ(p.text("rowDetail", p.item("updatesRow")), qs(c.detail));
        EXPECT_EQ(nameOf(button), qs("Download"));
        EXPECT_EQ(button->property("kind").toString(), qs("orange"));
        // The pointer leaves and the capsule settles on the accent before the picture.
        p.view.hover(nullptr);
        // The capsule is waited for until it has the exact accent colour, as a hover tint or a
        // fade still running would end up in the picture.
        QQuickItem* capsule = p.item("pillCapsule", button);
        ASSERT_NE(capsule, nullptr);
        EXPECT_TRUE(runUntil([&] { return colorOf(capsule) == rgba(palette::orange); }));
        p.render(c.render);

        p.view.click(button);
        // The third click adds an address and not a third check, which shows that the button's
        // action changed along with its label.
        EXPECT_EQ(p.calls, (std::vector<std::string>{"check for update", "check for update",
                                                     "open https://nuvro.example/download/2.3.0"}));
    }
}

TEST(AboutPage, BringItBackRemovesTheRowOnceTheHelperIsBack) {
    struct Case {
        const char* name;
        bool restoreWorks;
    } cases[] = {{"restored", true}, {"restore failed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.parked = true;
        p.restoreWorks = c.restoreWorks;
        ASSERT_TRUE(p.open("AboutPage"));
        EXPECT_EQ(shownRows(p), (std::vector<std::string>{"updatesRow", "websiteRow", "setupRow",
                                                          "logRow", "helperRow"}));
        QQuickItem* row = p.item("helperRow");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(p.text("rowTitle", row), qs("The old NUVRO Link helper"));
        EXPECT_EQ(p.text("rowDetail", row),
                  qs("Put aside when this app started. Bring it back only if you stop using the "
                     "app."));
        QQuickItem* button = p.item("bringBackButton", row);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(nameOf(button), qs("Bring it back"));
        EXPECT_EQ(button->property("kind").toString(), qs("quiet"));
        if (c.restoreWorks) {
            p.render("about_helper_parked");
        }

        p.view.click(button);
        EXPECT_EQ(p.calls, std::vector<std::string>{"bring back helper"});
        // The row follows the parked file, not the click: after a failed restore `parked` is still
        // true, so the row stays and five are shown; after a good one four are left.
        EXPECT_EQ(row->isVisible(), !c.restoreWorks);
        EXPECT_EQ(shownRows(p).size(), c.restoreWorks ? 4u : 5u);
        if (c.restoreWorks) {
            p.render("about_helper_back");
        }
    }
}

}  // namespace
}  // namespace nuvro::ui::testing
