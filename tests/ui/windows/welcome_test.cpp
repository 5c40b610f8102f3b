// The welcome window's content over a real AppModel: what each situation shows, what its buttons
// start and close, what assistive technology reaches, and a PNG of each situation.
#include "app/pages/app_object.h"
#include "quick_render.h"
#include "support/settings_store.h"
#include "testing/temp_dir.h"
#include "view_fixture.h"

#include <QFontDatabase>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace nuvro::ui::testing {
namespace {

using model::Provider;

// A model whose connect hook records the call and starts the flow as the real one does (the
// model then names the provider in `connecting`), and the welcome view over it.
struct Welcome : ViewParts<Welcome> {
    // Members are destroyed in reverse order, so the folder outlives the settings file inside it,
    // and the view goes before the app object, router and model that its QML reaches. Keep this
    // order when adding a member.
    nuvro::testing::TempDir dir;
    support::SettingsStore settings{dir / "settings.json"};
    std::vector<std::string> connects;
    std::unique_ptr<app::AppModel> model;
    app::SettingsRouter router;
    std::unique_ptr<app::App> app;
    QuickRender view;
    // Raised before each publication, so the first snapshot carries 1 and no two from the same
    // `Welcome` share a number.
    std::int64_t version = 0;

    // The state a test needs may be set on the model before or after `open`, since the model and
    // the app object are complete once this constructor returns.
    Welcome() {
        app::AppModelHooks hooks;
        // Nothing stands behind the model here: outgoing messages and refresh requests are
        // dropped, and figures come in only through `publish`.
        hooks.send = [](const std::string&) {};
        hooks.refresh = [](bool) {};
        hooks.now = [] { return ViewFixture::kNow; };
        // The hook is made before the model it uses. That works because it captures `this` and
        // reads `model` only when called, by which time the pointer is set.
        hooks.connect = [this](Provider p) {
            connects.emplace_back(model::rawValue(p));
            // Without this the click would be recorded but the row would never change to "Open
            // again".
            model->setConnecting(p);
        };
        model = std::make_unique<app::AppModel>(settings, hooks);
        app = std::make_unique<app::App>(*model, router);
    }

    // Attaches the app object before loading, because the QML looks it up while it is being
    // created. Load errors are printed here, and the result is returned so that a test can stop on
    // it with ASSERT_TRUE.
    bool open() {
        app->attach(*view.engine());
        const bool loaded = view.load(QUrl(qs("qrc:/nuvro/windows/qml/WelcomeView.qml")));
        EXPECT_TRUE(loaded) << view.errors().toStdString();
        return loaded;
    }

    // Engine publications. Claude's figures are live or from the desktop app's fallback.
    void publish(std::optional<model::ProviderUsage> claude, bool claudeLive,
                 std::optional<model::ProviderUsage> openai) {
        model::UsageSnapshot snapshot;
        snapshot.claude = std::move(claude);
        snapshot.openai = std::move(openai);
        snapshot.version = ++version;
        // `claudeLive` picks both the source text and the flag, so the two cannot disagree. The
        // flag after it is derived from whether OpenAI has a record at all.
        model->applyUsage(snapshot, claudeLive ? "live" : "from the desktop app", claudeLive,
                          snapshot.openai.has_value(), true, true);
    }
    // Opens the port without a hello, which is the state the view words as "Saying hello…".
    void openPort() { model->updateDevice(link::DeviceEdit::opened("/dev/ttyACM0")); }
    // Opens the port first, then delivers the hello, stamped five seconds before the fixed clock
    // so that it lies in the past.
    void greet(const std::string& firmware) {
        openPort();
        model->updateDevice(link::DeviceEdit::hello(firmware, true, ViewFixture::kNow - 5));
    }

    // Steps count from 1, as their badges do: `step(2)` finds the item named "step2".
    QQuickItem* step(int n) { return item("step" + std::to_string(n)); }
    // The rows use the same part names, "stepButton" for one, so a part has to be looked up inside
    // its own row.
    QQuickItem* in(int n, const char* part) { return item(part, step(n)); }
    using ViewParts::shown;
    // A part that does not exist counts as not shown, so a row may either hide its button or never
    // create it. The using-declaration above keeps the inherited overloads, which this one would
    // otherwise hide.
    bool shown(QQuickItem* found) { return found != nullptr && found->isVisible(); }
};

// Scene coordinates make items with different parents comparable.
double topOf(QQuickItem* item) {
    return item->mapToScene(QPointF(0, 0)).y();
}
double bottomOf(QQuickItem* item) {
    return item->mapToScene(QPointF(0, item->height())).y();
}

// What a step row should show; an empty button means none is shown.
struct Row {
    // Expected as the row's checked state, the badge's `done` and the accessible name "Done". The
    // step's number must then be hidden.
    bool done;
    bool active;
    const char* subtitle;
    // Never null: its first character is read to tell whether a button is expected.
    const char* button;
    // Compared only when a button is expected, so it stays empty in rows without one.
    const char* kind;
};

// Geometry is read as last drawn: render after a change first.
void expectRow(Welcome& w, int n, const Row& row) {
    // Names the step in each failure below. The ASSERT that follows leaves only this function, so
    // the calling test goes on to its next check.
    SCOPED_TRACE("step " + std::to_string(n));
    QQuickItem* step = w.step(n);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->property("selected").toBool(), row.active);
    EXPECT_EQ(checkedOf(step), row.done);
    // Checked apart from the QML property, because a row could look selected and still not report
    // it to assistive technology.
    EXPECT_EQ(accessibleOf(step)->state().selected != 0, row.active);
    QQuickItem* badge = w.in(n, "stepBadge");
    EXPECT_EQ(badge->property("done").toBool(), row.done);
    EXPECT_EQ(badge->property("active").toBool(), row.active);
    EXPECT_EQ(w.shown(w.in(n, "badgeNumber")), !row.done);
    EXPECT_EQ(nameOf(badge), row.done ? qs("Done") : QString::number(n));
    QQuickItem* subtitle = w.in(n, "stepSubtitle");
    EXPECT_EQ(textOf(subtitle), qs(row.subtitle));
    // Read whole, never cut short beside a button.
    EXPECT_FALSE(subtitle->property("truncated").toBool());
    EXPECT_EQ(nameOf(step), textOf(w.in(n, "stepTitle")));
    QQuickItem* button = w.in(n, "stepButton");
    EXPECT_EQ(w.shown(button), row.button[0] != '\0');
    if (row.button[0] != '\0') {
        EXPECT_EQ(textOf(button), qs(row.button));
        EXPECT_EQ(nameOf(button), qs(row.button));
        EXPECT_EQ(button->property("kind").toString(), qs(row.kind));
        EXPECT_EQ(button->height(), 40);
        const auto right = [](QQuickItem* item) {
            return item->mapToScene({item->width(), 0}).x();
        };
        EXPECT_LE(right(button), right(step));
        // The texts end before the button starts.
        for (const char* part : {"stepTitle", "stepSubtitle"}) {
            QQuickItem* text = w.in(n, part);
            // `contentWidth` is the width of the text as laid out, not of its item, so an item
            // that reaches under the button passes as long as its words stop before it.
            const double end = text->mapToScene({text->property("contentWidth").toReal(), 0}).x();
            EXPECT_LE(end, button->mapToScene({0, 0}).x()) << part;
        }
    }
}

const Row kPlugIn{false, true, "Plug NUVRO in with a USB-C data cable", "", ""};
// "Later" and "Next" differ only in emphasis: the button is offered in both, but the next step is
// active and its button orange rather than ghost.
const Row kClaudeLater{false, false, "Opens claude.ai to sign in", "Connect", "ghost"};
const Row kClaudeNext{false, true, "Opens claude.ai to sign in", "Connect", "orange"};
const Row kOpenAILater{false, false, "Opens chatgpt.com to sign in", "Connect", "ghost"};
const Row kOpenAINext{false, true, "Opens chatgpt.com to sign in", "Connect", "orange"};

TEST(WelcomeView, EachSituationShowsItsStepsCaptionAndFooter) {
    // Shared by several situations below, which call it first and then add their own change.
    const auto plumo = [](Welcome& w) {
        w.model->setEdition(app::Edition::plumo);
        w.greet("0.5.4");
    };
    struct Situation {
        const char* name;
        // Runs before the view is loaded, so these cases test what the window shows on opening.
        // Changes under an open window are tested in StepsFollowTheConnectFlowsLive.
        std::function<void(Welcome&)> setUp;
        const char* caption;
        Row plug;
        Row claude;
        Row openai;
        const char* footer;
    };
    // More than one step can be active: in "claude_partial" both plugging in and OpenAI are, as
    // Claude is connected but no device is there. The footer says "Done" as soon as either
    // provider is connected, with or without a device.
    const Situation situations[] = {
        {"first_start", [](Welcome& w) { w.publish(std::nullopt, false, std::nullopt); },
         "Waiting for NUVRO on USB", kPlugIn, kClaudeLater, kOpenAILater, "Skip for now"},
        {"saying_hello", [](Welcome& w) { w.openPort(); }, "Saying hello\u2026", kPlugIn,
         kClaudeLater, kOpenAILater, "Skip for now"},
        {"plumo_answering",
         plumo,
         "Found on USB \u00b7 firmware 0.5.4",
         {true, false, "NUVRO Plumo on USB-C", "", ""},
         kClaudeNext,
         kOpenAILater,
         "Skip for now"},
        {"connecting_claude",
         [&](Welcome& w) {
             plumo(w);
             // Set on the model directly, so the window opens with a sign-in already under way and
             // no click behind it.
             w.model->setConnecting(Provider::claude);
         },
         "Found on USB \u00b7 firmware 0.5.4",
         {true, false, "NUVRO Plumo on USB-C", "", ""},
         {false, true, "Finish signing in, in your browser", "Open again", "orange"},
         kOpenAILater,
         "Skip for now"},
        {"only_openai",
         [&](Welcome& w) {
             plumo(w);
             w.publish(std::nullopt, false, ViewFixture::usage(20, 30, "plus"));
         },
         "Found on USB \u00b7 firmware 0.5.4",
         {true, false, "NUVRO Plumo on USB-C", "", ""},
         kClaudeNext,
         {true, false, "Connected \u00b7 Plus", "", ""},
         "Done"},
        // Figures from the desktop app alone still finish the step, before any device too.
        {"claude_partial",
         [](Welcome& w) { w.publish(ViewFixture::usage(40, 10, "MAX 5X"), false, std::nullopt); },
         "Waiting for NUVRO on USB",
         kPlugIn,
         {true, false, "Connected \u00b7 Max 5\u00d7", "", ""},
         kOpenAINext,
         "Done"},
    };

    for (const auto& s : situations) {
        SCOPED_TRACE(s.name);
        // A fresh model and view each time, so nothing carries over from the situation before.
        Welcome w;
        s.setUp(w);
        ASSERT_TRUE(w.open());
        // Besides writing the picture, this brings the layout up to date for the geometry checks
        // that follow.
        w.render(std::string("welcome_") + s.name);

        EXPECT_EQ(w.view.root()->width(), 760);
        EXPECT_EQ(w.view.root()->height(), 540);
        EXPECT_EQ(w.item("twinCard")->width(), 330);
        EXPECT_EQ(twinOptionsOf(w.item("twin")), kWelcomeTwin);
        EXPECT_EQ(textOf(w.item("usbCaption")), qs(s.caption));
        EXPECT_EQ(textOf(w.item("eyebrowText")), qs("SET UP"));
        EXPECT_EQ(textOf(w.item("eyebrowJapanese")), qs("\u306f\u3058\u3081\u304b\u305f"));
        // Drawn in a system font: without one that has Japanese glyphs it shows boxes.
        EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Japanese).isEmpty());
        EXPECT_EQ(textOf(w.item("welcomeTitle")), qs("Hi, I'm NUVRO.\nLet's start counting."));
        EXPECT_EQ(textOf(w.item("footerNote")), qs("You can connect just one of them."));
        const char* titles[] = {"NUVRO plugged in", "Connect Claude", "Connect OpenAI"};
        const Row* rows[] = {&s.plug, &s.claude, &s.openai};
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(textOf(w.in(n, "stepTitle")), qs(titles[n - 1]));
            expectRow(w, n, *rows[n - 1]);
        }
        // The expected text also decides which of the two footer buttons must be visible; the
        // other must be hidden.
        const bool done = std::string(s.footer) == "Done";
        EXPECT_EQ(w.shown(w.item("doneButton")), done);
        EXPECT_EQ(w.shown(w.item("skipButton")), !done);
        QQuickItem* footer = w.item(done ? "doneButton" : "skipButton");
        EXPECT_EQ(nameOf(footer), qs(s.footer));
        EXPECT_EQ(footer->height(), 36);
        EXPECT_FALSE(w.shown(w.item("trayHint")));

        // Every part fits the window, in order: nothing is pushed past the bottom margin or
        // over the part above it.
        EXPECT_LE(bottomOf(footer), 540 - 26 + 0.5);
        EXPECT_GE(topOf(w.item("welcomeTitle")), bottomOf(w.item("eyebrowRow")));
        EXPECT_GE(topOf(w.item("welcomeLead")), bottomOf(w.item("welcomeTitle")));
        EXPECT_GE(topOf(w.step(1)), bottomOf(w.item("welcomeLead")));
        EXPECT_GE(topOf(footer), bottomOf(w.step(3)));
        // The title shrinks for room (to 70 % at most) rather than spilling out of its box.
        QQuickItem* title = w.item("welcomeTitle");
        EXPECT_LE(title->property("contentHeight").toReal(), title->height() + 0.5);
        // `fontInfo` gives the size in use after fitting, where `font` would give the size asked
        // for.
        EXPECT_GE(w.view.evaluate(title, qs("fontInfo.pixelSize")).toInt(), 27);
    }
}

// One window is taken through the whole set-up, so each stage builds on the one before, and
// `connects` grows from one entry to three.
TEST(WelcomeView, StepsFollowTheConnectFlowsLive) {
    Welcome w;
    w.greet("1.4.2");
    ASSERT_TRUE(w.open());

    // Claude by mouse: its flow starts and the row asks to finish in the browser.
    w.view.click(w.in(2, "stepButton"));
    EXPECT_EQ(w.connects, std::vector<std::string>{"claude"});
    w.render("welcome_live_claude_signing_in");
    expectRow(w, 2, {false, true, "Finish signing in, in your browser", "Open again", "orange"});
    // Opening the page again runs the same command.
    w.view.click(w.in(2, "stepButton"));
    EXPECT_EQ(w.connects, (std::vector<std::string>{"claude", "claude"}));

    // The figures arrive: the flow ends, the step is done and OpenAI comes next.
    w.publish(ViewFixture::usage(12, 40, "PRO"), true, std::nullopt);
    // `publish` does not touch the connecting state, so it is the model that ends the flow when
    // Claude's figures arrive.
    EXPECT_FALSE(w.model->connecting());
    w.render("welcome_live_claude_connected");
    expectRow(w, 2, {true, false, "Connected \u00b7 Pro", "", ""});
    expectRow(w, 3, kOpenAINext);
    EXPECT_TRUE(w.shown(w.item("doneButton")));

    // OpenAI through the accessibility press, as assistive technology starts it.
    EXPECT_TRUE(accessibleAction(w.in(3, "stepButton"), QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(w.connects, (std::vector<std::string>{"claude", "claude", "openai"}));
    w.render("welcome_live_openai_signing_in");
    expectRow(w, 3, {false, true, "Finish signing in with Codex", "Open again", "orange"});

    // Unplugging takes step 1 back to the top without undoing the others.
    w.model->updateDevice(link::DeviceEdit::ended());
    w.render("welcome_live_unplugged");
    EXPECT_EQ(textOf(w.item("usbCaption")), qs("Waiting for NUVRO on USB"));
    expectRow(w, 1, kPlugIn);
    // Claude's step rests on its figures, not on the device, so it stays done.
    expectRow(w, 2, {true, false, "Connected \u00b7 Pro", "", ""});
}

TEST(WelcomeView, FooterButtonsCloseTheWindow) {
    struct Case {
        const char* button;
        bool byAccessibility;
    } cases[] = {
        {"skipButton", false}, {"skipButton", true}, {"doneButton", false}, {"doneButton", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.byAccessibility ? " (accessibility)" : ""));
        Welcome w;
        // The "Done" button appears only once a provider is connected, so this case needs figures
        // before the window opens.
        if (std::string(c.button) == "doneButton") {
            w.publish(std::nullopt, false, ViewFixture::usage(20, 30, "plus"));
        }
        ASSERT_TRUE(w.open());
        QQuickItem* button = w.item(c.button);
        ASSERT_TRUE(w.shown(button));
        // Without this, a window that was never visible would pass the wait for closing below.
        ASSERT_TRUE(w.view.window()->isVisible());
        if (c.byAccessibility) {
            EXPECT_TRUE(accessibleAction(button, QAccessibleActionInterface::pressAction()));
        } else {
            w.view.click(button);
        }
        // Waits for the condition instead of testing it at once, since closing may need the event
        // loop to run.
        EXPECT_TRUE(runUntil([&] { return !w.view.window()->isVisible(); }));
        EXPECT_TRUE(w.connects.empty());
    }
}

TEST(WelcomeView, SaysOnceHowToGetATrayWhenTheDesktopHasNone) {
    Welcome w;
    w.app->welcome()->setNoTrayHint(true);
    ASSERT_TRUE(w.open());
    w.render("welcome_no_tray");

    QQuickItem* hint = w.item("trayHint");
    ASSERT_TRUE(w.shown(hint));
    EXPECT_EQ(textOf(hint), w.app->welcome()->trayHint());
    EXPECT_TRUE(textOf(hint).contains(qs("AppIndicator")));
    int mentions = 0;
    // A std::function, because the lambda has to call itself by name to walk the whole item tree.
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (item->isVisible() && item->property("text").toString().contains(qs("AppIndicator"))) {
            ++mentions;
        }
        for (QQuickItem* child : item->childItems()) {
            visit(child);
        }
    };
    visit(w.view.root());
    // The hint itself is the one mention; a second would mean that another visible item repeats
    // the advice.
    EXPECT_EQ(mentions, 1);
    // Under the footer's note, inside the window's bottom margin.
    EXPECT_GE(topOf(hint), bottomOf(w.item("footerNote")));
    // The window is 540 high with a bottom margin of 26, so the hint must end by 514, with half a
    // pixel allowed for rounding.
    EXPECT_LE(bottomOf(hint), 540 - 26 + 0.5);

    // The shell may learn it later, and a tray host may appear.
    w.app->welcome()->setNoTrayHint(false);
    EXPECT_FALSE(w.shown(hint));
}

TEST(WelcomeView, EveryTextAndControlIsReachableByAssistiveTechnology) {
    Welcome w;
    // Device, OpenAI and tray hint are all set up so that one window holds finished steps, an open
    // one and the optional text together.
    w.greet("1.4.2");
    w.app->welcome()->setNoTrayHint(true);
    w.publish(std::nullopt, false, ViewFixture::usage(20, 30, "plus"));
    ASSERT_TRUE(w.open());

    const auto tree = accessibleTree(w.view.window());
    // Role and name must both match, so a heading exposed as plain text is not found.
    const auto find = [&](QAccessible::Role role, const char* name) {
        return std::find_if(tree.begin(), tree.end(), [&](const AccessibleNode& n) {
            return n.role == role && n.name == qs(name);
        });
    };
    const auto has = [&](QAccessible::Role role, const char* name) {
        return find(role, name) != tree.end();
    };
    EXPECT_TRUE(has(QAccessible::Graphic, "NUVRO"));
    EXPECT_TRUE(has(QAccessible::StaticText, "Found on USB \u00b7 firmware 1.4.2"));
    EXPECT_TRUE(has(QAccessible::StaticText, "SET UP"));
    EXPECT_TRUE(has(QAccessible::Heading, "Hi, I'm NUVRO.\nLet's start counting."));
    EXPECT_TRUE(has(QAccessible::List, "Set-up steps"));
    for (const char* step : {"NUVRO plugged in", "Connect Claude", "Connect OpenAI"}) {
        const auto node = find(QAccessible::ListItem, step);
        ASSERT_NE(node, tree.end()) << step;
        // Claude is the only step left open here, so its item must be unchecked and the other two
        // checked.
        EXPECT_EQ(node->checked, std::string(step) != "Connect Claude") << step;
    }
    EXPECT_TRUE(has(QAccessible::Button, "Connect"));
    EXPECT_TRUE(has(QAccessible::Button, "Done"));
    EXPECT_TRUE(has(QAccessible::StaticText, "Opens claude.ai to sign in"));
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // throughout the call.
    EXPECT_TRUE(has(QAccessible::StaticText, w.app->welcome()->trayHint().toStdString().c_str()));
    // Covers what the names above leave out: a text added to the view later fails here if
    // assistive technology cannot reach it.
    EXPECT_EQ(unreachableTexts(w.view.window()), QStringList());
}

}  // namespace
}  // namespace nuvro::ui::testing
