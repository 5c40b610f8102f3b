// The popover's view tree over a real AppModel: which sections, texts and colours each state
// shows, what its buttons call, what assistive technology reaches, and a PNG of each state.
#include "quick_render.h"
#include "ui/theme/palette_qml.h"
#include "view_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace nuvro::ui::testing {
namespace {

// A model, the popover over it, and short ways to reach the popover's parts.
struct Popover : ViewParts<Popover> {
    // Declared before the view, so it is destroyed after it: the loaded QML is gone before the
    // fixture it was bound to.
    ViewFixture f;
    QuickRender view;

    // Binding comes before loading because the QML reads its context while it is being created. A
    // load failure is recorded here with the QML errors, and the returned false lets the caller
    // stop with ASSERT_TRUE before it touches items that do not exist.
    bool open() {
        f.bind(view);
        const bool loaded = view.load(QUrl(qs("qrc:/nuvro/menubar/qml/PopoverView.qml")));
        EXPECT_TRUE(loaded) << view.errors().toStdString();
        return loaded;
    }
    QRgb color(const char* name) { return colorOf(item(name)); }
};

// Nothing is plugged in or published before the view opens, so this pins what the popover shows
// from an untouched model: placeholder, connect cards and no badge or update button.
TEST(PopoverView, FirstStartInvitesToPlugInAndConnect) {
    Popover p;
    ASSERT_TRUE(p.open());
    p.render("popover_first_start");

    EXPECT_EQ(p.view.root()->width(), 384);
    EXPECT_EQ(p.text("statusLine"), qs("Plug NUVRO in"));
    EXPECT_EQ(p.item("twinPlaceholder")->height(), 172);
    // An item that is no TwinView yields nullopt, so a wrong type fails this comparison instead of
    // crashing.
    EXPECT_EQ(twinOptionsOf(p.item("twin")), kPopoverTwin);
    for (const char* provider : {"claude", "openai"}) {
        SCOPED_TRACE(provider);
        // Object names are built from the provider's prefix, "claude" + "ConnectCard" for
        // instance. The joined temporary lives until the end of the full expression, which keeps
        // c_str() valid during the call.
        const std::string name = provider;
        EXPECT_TRUE(p.shown((name + "ConnectCard").c_str()));
        EXPECT_FALSE(p.shown((name + "FiveCard").c_str()));
        EXPECT_FALSE(p.shown((name + "WeekCard").c_str()));
        EXPECT_EQ(p.text((name + "ConnectTitle").c_str()), qs("Not connected yet"));
        EXPECT_EQ(p.text((name + "ConnectButton").c_str()), qs("Connect"));
    }
    // The two connect buttons differ in style only by provider, so the kind is checked outside the
    // loop.
    EXPECT_EQ(p.item("claudeConnectButton")->property("kind").toString(), qs("orange"));
    EXPECT_EQ(p.item("openaiConnectButton")->property("kind").toString(), qs("ghost"));
    EXPECT_EQ(p.text("deviceName"), qs("NUVRO"));
    EXPECT_EQ(p.text("deviceDetail"), qs("Not plugged in \u00b7 USB-C data cable"));
    EXPECT_FALSE(p.shown("batteryBadge"));
    EXPECT_FALSE(p.shown("updateButton"));
    // The panel is exactly as tall as its content: neither cut off nor padded.
    EXPECT_EQ(p.view.root()->height(), p.view.root()->property("contentHeight").toReal());

    // Connect by mouse for Claude and by the accessibility press for OpenAI.
    p.view.click(p.item("claudeConnectButton"));
    EXPECT_TRUE(
        accessibleAction(p.item("openaiConnectButton"), QAccessibleActionInterface::pressAction()));
    // Both routes, mouse and accessibility, must end in the same recorded calls. The exact
    // comparison also catches a press that fires twice or in the wrong order.
    EXPECT_EQ(p.f.calls(), (std::vector<std::string>{"connect claude", "connect openai"}));
}

// The same figures run through each level of Claude's 5-hour window. At 42 the number is in ink
// and the bar in the provider's orange; from the 80 case on, both take the warning colour. 95 and
// 100 share red and differ in the status line, so colour alone would not tell them apart.
TEST(PopoverView, ClaudeFigureAndBarFollowTheLevel) {
    struct Case {
        double pct;
        palette::Color figure;
        palette::Color bar;
        const char* status;
        const char* png;
    };
    const Case cases[] = {
        {42, palette::ink, palette::orange, "NUVRO is counting", "popover_claude_42"},
        {80, palette::amber, palette::amber, "Getting busy", "popover_claude_80"},
        {95, palette::red, palette::red, "Almost at the limit", "popover_claude_95"},
        {100, palette::red, palette::red, "Limit reached", "popover_claude_100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pct);
        // A new popover for each case, filled before it opens. Publishing to an open one would
        // make the figure count up from the previous case, and the text check below could read a
        // number in between.
        Popover p;
        p.f.plugDevice();
        // The arguments are Claude's 5-hour and weekly percentages, then OpenAI's in the same
        // order.
        p.f.publishUsage(c.pct, 20, 12, 30);
        ASSERT_TRUE(p.open());
        p.render(c.png);

        // The expected text comes from the model's own formatter, so this checks that the view
        // shows it unchanged rather than how a percentage is written.
        EXPECT_EQ(p.text("claudeFiveFigure"), p.f.app().popover()->percentText(c.pct));
        EXPECT_EQ(p.color("claudeFiveFigure"), rgba(c.figure));
        EXPECT_EQ(p.color("claudeFiveBar"), rgba(c.bar));
        EXPECT_EQ(p.text("statusLine"), qs(c.status));
        EXPECT_EQ(p.text("claudeFiveReset"), qs("Resets in 2h 05m"));
        EXPECT_EQ(p.text("claudePlan"), qs("Max 20\u00d7"));
        // The weekly window and OpenAI stay calm, each in its provider's colour.
        EXPECT_EQ(p.color("claudeWeekFigure"), rgba(palette::ink));
        // Claude's week is at 20 and OpenAI's 5-hour window at 12: a warning level in one window
        // must not spill over into its neighbours.
        EXPECT_EQ(p.color("claudeWeekBar"), rgba(palette::orange));
        EXPECT_EQ(p.color("openaiFiveBar"), rgba(palette::green));
        EXPECT_EQ(p.text("openaiFiveFigure"), qs("12%"));
        EXPECT_FALSE(p.shown("claudeConnectCard"));
        EXPECT_FALSE(p.shown("openaiConnectCard"));
        // The two cards share the row evenly.
        EXPECT_EQ(p.item("claudeFiveCard")->width(), p.item("claudeWeekCard")->width());
    }
}

TEST(PopoverView, FigureRollsToANewPercentage) {
    Popover p;
    p.f.plugDevice();
    p.f.publishUsage(42, 20, std::nullopt, std::nullopt);
    ASSERT_TRUE(p.open());
    // Both items are looked up once and used again after the next publish, so the view has to
    // update them in place; a rebuilt card would leave these pointers dangling.
    QQuickItem* figure = p.item("claudeFiveFigure");
    QQuickItem* bar = p.item("claudeFiveBar");
    ASSERT_NE(figure, nullptr);

    p.f.publishUsage(80, 20, std::nullopt, std::nullopt);
    // The colour follows at once; the number counts up from where it was.
    EXPECT_EQ(colorOf(figure), rgba(palette::amber));
    // No events have been processed since the publish, so the animation has not moved yet and the
    // old number is still there. Running the event loop before this line would make the check
    // unreliable.
    EXPECT_EQ(textOf(figure), qs("42%"));
    EXPECT_TRUE(runUntil([&] { return textOf(figure) == qs("80%"); }));
    // The fill is looked up again on every poll and may be missing on an early one. Its width
    // animates too, ending at 80 % of the bar; the fuzzy comparison absorbs the rounding of the
    // multiplication.
    EXPECT_TRUE(runUntil([&] {
        auto* fill = p.view.item(qs("usageFill"), bar);
        return fill != nullptr && qFuzzyCompare(fill->width(), bar->width() * 0.8);
    }));
}

// The first argument of usage() is the 5-hour percentage and the second the weekly one. With the
// first missing, Claude keeps its weekly card and loses the other; with both missing, OpenAI
// counts as not connected although a record was published.
TEST(PopoverView, AWindowWithoutAPercentageHasNoCard) {
    Popover p;
    // OpenAI reports a record without any percentage: that is still the connect card.
    p.f.publish(ViewFixture::usage(std::nullopt, 40, "pro"),
                ViewFixture::usage(std::nullopt, std::nullopt));
    ASSERT_TRUE(p.open());
    p.render("popover_week_only");

    EXPECT_FALSE(p.shown("claudeFiveCard"));
    EXPECT_TRUE(p.shown("claudeWeekCard"));
    EXPECT_EQ(p.text("claudeWeekLabel"), qs("This week"));
    // The one card fills the row.
    EXPECT_EQ(p.item("claudeWeekCard")->width(), p.item("claudeWindows")->width());
    EXPECT_TRUE(p.shown("openaiConnectCard"));
}

// A limit on one model can be what stops the user while the account's own windows are low. Here
// they stand at 20 and 40 and the model's at 100, and the status line must follow the model.
TEST(PopoverView, AModelLimitThatAppliesHasItsOwnCardAndBinds) {
    Popover p;
    p.f.plugDevice();
    auto claude = ViewFixture::usage(20, 40, "max");
    const auto reset = static_cast<std::int64_t>(ViewFixture::kNow + 5 * 3600);
    // The last field says whether the limit applies. Opus is at 99 but does not apply, so a high
    // figure by itself must not earn it a card. The reset lies 5 * 3600 s ahead, which the card
    // shows as "5h 00m".
    claude.scoped = {{"Sonnet", 100, reset, true}, {"Opus", 99, reset, false}};
    p.f.publish(claude, ViewFixture::usage(12, 30));
    ASSERT_TRUE(p.open());
    p.render("popover_scoped_limit");

    EXPECT_TRUE(p.shown("claudeScoped0Card"));
    EXPECT_EQ(p.text("claudeScoped0Label"), qs("Sonnet"));
    EXPECT_EQ(p.text("claudeScoped0Figure"), qs("100%"));
    EXPECT_EQ(p.color("claudeScoped0Figure"), rgba(palette::red));
    EXPECT_EQ(p.color("claudeScoped0Bar"), rgba(palette::red));
    EXPECT_EQ(p.text("claudeScoped0Reset"), qs("Resets in 5h 00m"));
    // A model limit the provider says does not apply has no card; OpenAI has none at all.
    EXPECT_EQ(p.view.item(qs("claudeScoped1Card")), nullptr);
    // The lookup above goes through item(), which returns null quietly, because that card should
    // not exist at all. Here the container exists and is merely hidden, so its visibility can be
    // asked for.
    EXPECT_FALSE(p.shown("openaiScoped"));
    // The account's windows are calm, yet the model's cap is what binds.
    EXPECT_EQ(p.text("statusLine"), qs("Limit reached"));
    // Compact: a model limit takes less room than a window card, so several still fit.
    EXPECT_LT(p.item("claudeScoped")->height(), p.item("claudeFiveCard")->height());
}

// Two kinds of old data side by side: Claude's reading is 30 s old but its week has already reset,
// while OpenAI's comes from another origin and is 14 minutes old.
TEST(PopoverView, OldFiguresSayWhereTheyComeFromAndPassedResetsWait) {
    Popover p;
    p.f.plugDevice();
    constexpr double kNow = ViewFixture::kNow;
    auto claude = ViewFixture::usage(30, 88, "max");
    claude.five.observed = claude.week.observed = kNow - 30;
    claude.week.reset = kNow - 3600;  // passed while no reading came
    auto openai = ViewFixture::usage(std::nullopt, 12);
    // The length is 43,200 minutes, which is 30 days, and that is why the label below reads "This
    // month" and not "This week". The reset 24 days ahead lies inside that window.
    openai.week = {.pct = 12,
                   .reset = kNow + 24 * 86400,
                   .length = 43'200 * 60.0,
                   .observed = kNow - 14 * 60,
                   .origin = model::Origin::codexLogs};
    p.f.publish(claude, openai);
    ASSERT_TRUE(p.open());
    p.render("popover_stale_fallback");

    EXPECT_EQ(p.text("openaiWeekLabel"), qs("This month"));
    EXPECT_EQ(p.text("openaiFreshness"), qs("From Codex logs · 14 min ago"));
    EXPECT_TRUE(p.shown("openaiFreshness"));
    // A reading 30 s old is fresh enough to need no note about its age or source.
    EXPECT_FALSE(p.shown("claudeFreshness"));
    // Claude's week reset an hour ago: its 88 % belong to the week that ended.
    EXPECT_EQ(p.text("claudeWeekFigure"), qs("0%"));
    // Only the two ends of the text are compared, because the clock time between them depends on
    // the time zone and format of the machine running the test.
    EXPECT_TRUE(p.text("claudeWeekReset").endsWith(qs(", waiting for a new reading")))
        << p.text("claudeWeekReset").toStdString();
    EXPECT_TRUE(p.text("claudeWeekReset").startsWith(qs("reset at ")));
}

// Here OpenAI has no record at all, unlike a record without percentages. Both cases must lead to
// the connect card, and without a reading there is no age to show.
TEST(PopoverView, AProviderWithoutFiguresInvitesToConnect) {
    Popover p;
    p.f.plugDevice();
    p.f.publish(ViewFixture::usage(42, 20, "max"), std::nullopt);
    ASSERT_TRUE(p.open());
    p.render("popover_unknown_provider");
    EXPECT_TRUE(p.shown("claudeFiveCard"));
    EXPECT_TRUE(p.shown("openaiConnectCard"));
    EXPECT_FALSE(p.shown("openaiFreshness"));
}

// Covers both ways of telling the pace: a rate taken from several readings, and the comparison
// with an even pace when the figure does not move.
TEST(PopoverView, EachWindowTellsItsPace) {
    Popover p;
    p.f.plugDevice();
    constexpr double kNow = ViewFixture::kNow;
    // Claude's 5-hour figure climbed 30 points in the last 40 minutes: the limit comes first.
    for (int minutes = 40; minutes >= 0; minutes -= 10) {
        // Readings go in oldest first, with 40, 47.5, 55, 62.5 and 70 % at ten-minute steps. That
        // is 0.75 points a minute, so the remaining 30 points last 40 minutes, the time expected
        // below.
        auto claude = ViewFixture::usage(70 - 30 * minutes / 40.0, 17, "max");
        claude.five.observed = claude.week.observed = kNow - minutes * 60;
        p.f.publish(claude, ViewFixture::usage(12, 81));
    }
    ASSERT_TRUE(p.open());
    p.render("popover_pace");
    EXPECT_EQ(p.text("claudeFivePace"), qs("At this pace: limit in 40m"));
    EXPECT_TRUE(p.shown("claudeFivePace"));
    // Without a rate, the share used against the share of the window gone.
    EXPECT_EQ(p.text("openaiWeekPace"), qs("24 % ahead of an even pace"));
}

// Only Claude is marked as connecting. OpenAI's card must keep its ordinary title and hint, which
// shows that the state is held per provider.
TEST(PopoverView, ConnectingProviderAsksToOpenTheSignInAgain) {
    Popover p;
    p.f.model().setConnecting(model::Provider::claude);
    ASSERT_TRUE(p.open());

    EXPECT_EQ(p.text("claudeConnectTitle"), qs("Waiting for your sign-in\u2026"));
    EXPECT_EQ(p.text("claudeConnectButton"), qs("Open again"));
    EXPECT_EQ(p.text("openaiConnectTitle"), qs("Not connected yet"));
    EXPECT_EQ(p.text("openaiConnectHint"), qs("Sign in once with Codex, in your browser"));
}

TEST(PopoverView, SleepingDeviceShowsFlatEyes) {
    Popover p;
    p.f.plugDevice("standby", "sleeping");
    // At 100 % an awake device would give "Limit reached", so the status line below proves which
    // of the two states takes precedence.
    p.f.publishUsage(100, 50, std::nullopt, std::nullopt);
    ASSERT_TRUE(p.open());
    p.render("popover_asleep");

    // Asleep wins over a window at its limit.
    EXPECT_EQ(p.text("statusLine"), qs("NUVRO is asleep"));
    EXPECT_EQ(p.item("miniatureLeftEye")->height(), 1.5);
    EXPECT_EQ(p.item("miniatureRightEye")->height(), 1.5);
    // Closed eyes are drawn low, not faded: full opacity separates sleeping from the dimmed look
    // of an unplugged device.
    EXPECT_EQ(p.item("miniatureLeftEye")->opacity(), 1.0);
    EXPECT_EQ(p.text("deviceDetail"), qs("Firmware 1.4.2 \u00b7 synced 42 s ago"));
}

TEST(PopoverView, UnpluggedDeviceDimsTheMiniature) {
    Popover p;
    p.f.plugDevice();
    // Plugging in first matters: it leaves a last known status behind, battery included, which the
    // view then has to hide. A device that was never connected would not test that.
    p.f.unplugDevice();
    ASSERT_TRUE(p.open());
    p.render("popover_unplugged");

    EXPECT_EQ(p.text("statusLine"), qs("Plug NUVRO in"));
    EXPECT_EQ(p.text("deviceDetail"), qs("Not plugged in \u00b7 USB-C data cable"));
    // The eyes keep their open height of 7, against 1.5 when asleep; being unplugged changes only
    // their opacity here.
    EXPECT_EQ(p.item("miniatureLeftEye")->height(), 7);
    EXPECT_DOUBLE_EQ(p.item("miniatureLeftEye")->opacity(), 0.35);
    EXPECT_EQ(p.color("miniature"), QColor(p.f.app().popover()->frontSwatch()).rgba());
    // The last status is kept, but an unplugged device shows no battery.
    EXPECT_FALSE(p.shown("batteryBadge"));
}

TEST(PopoverView, BothProvidersOffLeaveOnlyTheDevice) {
    // An untouched popover serves as the yardstick for the height, so the test needs no fixed
    // number for the shorter panel.
    Popover both;
    ASSERT_TRUE(both.open());
    Popover p;
    p.f.model().setShowClaude(false);
    p.f.model().setShowOpenAI(false);
    p.f.plugDevice();
    ASSERT_TRUE(p.open());
    p.render("popover_providers_off");

    EXPECT_FALSE(p.shown("claudeSection"));
    EXPECT_FALSE(p.shown("openaiSection"));
    EXPECT_TRUE(p.shown("deviceCard"));
    EXPECT_LT(p.view.root()->height(), both.view.root()->height());
}

TEST(PopoverView, BatteryBadgeColourAndCharge) {
    struct Case {
        double pct;
        bool charging;
        QRgb tint;
        const char* text;
        double fill;
    };
    // Ink at 80 % opacity: the alpha is qRound(204.0) = 204. Alpha counts in the comparison, so an
    // opaque ink would fail.
    const QRgb ink80 = qRgba(247, 245, 241, qRound(0.8 * 255));
    // Charging beats the low-battery red, hence two rows at 12 %. The full fill is 13 wide, so 12
    // % gives 1.56. At 76.5 the text rounds to 77 % while the fill keeps the exact 9.945, and at 0
    // a sliver of 1.5 remains visible.
    const Case cases[] = {
        {12, true, rgba(palette::greenSoft), "12%", 12 * 13 / 100.0},
        {12, false, rgba(palette::red), "12%", 12 * 13 / 100.0},
        {76.5, false, ink80, "77%", 76.5 * 13 / 100.0},
        {0, false, rgba(palette::red), "0%", 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Popover p;
        p.f.plugDevice("face", "happy", c.pct, c.charging);
        ASSERT_TRUE(p.open());
        // The picture has one fixed name, so it is taken just for the charging row; rendering the
        // others would overwrite it.
        if (c.charging) {
            p.render("popover_battery_charging");
        }
        EXPECT_TRUE(p.shown("batteryBadge"));
        EXPECT_EQ(p.text("batteryText"), qs(c.text));
        EXPECT_EQ(p.color("batteryText"), c.tint);
        EXPECT_DOUBLE_EQ(p.item("batteryFill")->width(), c.fill);
        EXPECT_EQ(p.shown("batteryBolt"), c.charging);
    }
}

TEST(PopoverView, UpdateButtonOffersTheRelease) {
    Popover p;
    // The last field holds the release notes, left empty here so that the tooltip has to fall back
    // to a text from the model.
    p.f.model().setUpdate(app::Release{"0.2.0", "https://example.invalid/nuvro-0.2.0", ""});
    ASSERT_TRUE(p.open());
    p.render("popover_update");

    EXPECT_TRUE(p.shown("updateButton"));
    EXPECT_EQ(p.text("updateButton"), qs("Update to 0.2.0"));
    EXPECT_EQ(p.item("updateButton")->property("tooltip").toString(),
              p.f.app().popover()->updateNote());
    // Without this, the comparison above would also pass if tooltip and note were both empty.
    EXPECT_FALSE(p.f.app().popover()->updateNote().isEmpty());
    p.view.click(p.item("updateButton"));
    EXPECT_EQ(p.f.calls(), std::vector<std::string>{"open https://example.invalid/nuvro-0.2.0"});

    // The popover stays open from here on: a newer release, its notes and finally no release at
    // all must reach the existing button without a reload.
    p.f.model().setUpdate(app::Release{"0.2.1", "https://example.invalid", "Faster sync."});
    EXPECT_EQ(p.text("updateButton"), qs("Update to 0.2.1"));
    EXPECT_EQ(p.item("updateButton")->property("tooltip").toString(), qs("Faster sync."));
    p.f.model().setUpdate(std::nullopt);
    EXPECT_FALSE(p.shown("updateButton"));
}

TEST(PopoverView, FooterButtonsCallTheirActions) {
    Popover p;
    ASSERT_TRUE(p.open());

    p.view.click(p.item("settingsButton"));
    p.view.click(p.item("helpButton"));
    EXPECT_TRUE(accessibleAction(p.item("quitButton"), QAccessibleActionInterface::pressAction()));
    // The whole list is compared, so a button that also triggers a neighbour's action fails too.
    EXPECT_EQ(p.f.calls(), (std::vector<std::string>{"settings", "help", "quit"}));
    EXPECT_EQ(p.text("settingsButton"), qs("Settings\u2026"));
    EXPECT_EQ(p.item("quitButton")->property("textColor").value<QColor>().rgba(),
              rgba(palette::ink42));
}

// Checks in two directions: expected names must be in the accessible tree, and visible texts must
// be covered by it.
TEST(PopoverView, EveryTextAndButtonIsReachableByAssistiveTechnology) {
    Popover p;
    p.f.plugDevice("face", "happy", 64, false);
    p.f.publishUsage(80, 20, std::nullopt, std::nullopt);
    p.f.model().setUpdate(app::Release{"0.2.0", "https://example.invalid", ""});
    ASSERT_TRUE(p.open());

    // A snapshot: it does not follow later changes, so the state has to be complete before the
    // view opens.
    const auto tree = accessibleTree(p.view.window());
    // Role and name must match on the same node. "80%" exists both as a text and as the progress
    // bar's name, and a search by name alone would accept one for the other.
    const auto has = [&](QAccessible::Role role, const QString& name) {
        return std::any_of(tree.begin(), tree.end(), [&](const AccessibleNode& n) {
            return n.role == role && n.name == name;
        });
    };
    const auto text = QAccessible::StaticText;
    const auto button = QAccessible::Button;
    EXPECT_TRUE(has(text, qs("Getting busy")));
    EXPECT_TRUE(has(text, qs("Claude")));
    for (const char* name : {"5-hour session", "80%", "This week", "20%"}) {
        EXPECT_TRUE(has(text, qs(name))) << name;
    }
    EXPECT_TRUE(has(text, qs("Resets in 2h 05m")));
    EXPECT_TRUE(has(QAccessible::ProgressBar, qs("80%")));
    EXPECT_TRUE(has(text, qs("Not connected yet")));
    EXPECT_TRUE(has(button, qs("Connect")));
    EXPECT_TRUE(has(text, qs("NUVRO")));
    EXPECT_TRUE(has(text, qs("Firmware 1.4.2 \u00b7 synced 42 s ago")));
    EXPECT_TRUE(has(text, qs("64%")));
    for (const char* name : {"Settings\u2026", "Help", "Update to 0.2.0", "Quit"}) {
        EXPECT_TRUE(has(button, qs(name))) << name;
    }
    // Hidden parts are not announced.
    EXPECT_FALSE(has(text, qs("Plug NUVRO in")));
    // Starts from the items on screen, so it also catches a text that the list above does not
    // mention.
    EXPECT_EQ(unreachableTexts(p.view.window()), QStringList());
}

}  // namespace
}  // namespace nuvro::ui::testing
