// The page objects QML binds to, without a window: the texts they give, the decisions they make
// in place of the views, the General page's switch table and the one `App` per QML engine.
#include "app/pages/app_object.h"
#include "app/rules/device_page.h"
#include "link/engine_hooks.h"
#include "model/wire.h"
#include "support/settings_store.h"
#include "testing/temp_dir.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuvro::app {
namespace {

using model::Provider;

// Drives the page objects, directly and through small pieces of QML, over an `AppModel` whose
// outside effects are replaced by recording hooks. A test first brings the model into a state with
// `publish`, `deviceWithStatus` or a setter, then calls a page as a view would, and checks the
// page's texts, the model, the stored settings or the lists `sent` and `calls`. Both lists keep
// the order in which things were started, so some tests clear them before the step they measure.
// The model's clock hook stands still at this value, which makes countdown texts exact; tests of
// ticking emit `nowChanged` themselves.
constexpr double kNow = 1'750'000'000.0;

// A model over a private settings file whose hooks record what the pages start, and the app
// object over it.
struct Pages {
    // Member order matters: the settings file lies in this directory, the model is built over the
    // settings, and the app object over the model and the router. Destruction runs in reverse, so
    // each of them goes before what it was built on.
    testing::TempDir dir;
    support::SettingsStore settings{dir / "settings.json"};
    std::vector<std::string> sent;
    std::vector<std::string> calls;
    // Shared by two hooks: `helperParked` reads it and `bringBackHelper` clears it, so a page that
    // asks again afterwards sees the change.
    bool parked = true;
    std::unique_ptr<AppModel> model;
    SettingsRouter router;
    std::unique_ptr<App> app;

    // The hooks capture `this`, so a `Pages` has to stay where it was constructed; moving one
    // would leave them writing to the old object.
    Pages() {
        AppModelHooks hooks;
        hooks.send = [this](std::string line) { sent.push_back(std::move(line)); };
        hooks.refresh = [](bool) {};
        hooks.now = [] { return kNow; };
        hooks.connect = [this](Provider p) {
            calls.push_back("connect " + std::string(model::rawValue(p)));
        };
        hooks.reconnectClaude = [this] { calls.emplace_back("reconnect claude"); };
        hooks.checkForUpdate = [this] { calls.emplace_back("check"); };
        hooks.openUrl = [this](const std::string& url) { calls.push_back("open " + url); };
        hooks.makerHost = [] { return std::string("https://nuvro.example"); };
        hooks.helperParked = [this] { return parked; };
        hooks.bringBackHelper = [this] { parked = false; };
        // The model comes before the app object, which is built from `*model`; the other way round
        // would dereference an empty pointer.
        model = std::make_unique<AppModel>(settings, hooks);
        model->tickNow();
        app = std::make_unique<App>(*model, router);
    }

    // Without a value the snapshot has no Claude entry and the model is told so by the third
    // argument, so `publish(std::nullopt, "refused")` stands for a reading that failed for that
    // reason. With a value only the 5-hour window is filled, which leaves the week unknown.
    void publish(std::optional<double> claudeFive, const std::string& reason = "live") {
        model::UsageSnapshot snapshot;
        if (claudeFive) {
            snapshot.claude = model::ProviderUsage{};
            snapshot.claude->five.pct = claudeFive;
            // 7500 seconds are 125 minutes, which the popover shows as "Resets in 2h 05m".
            snapshot.claude->five.reset = kNow + 7500;
        }
        snapshot.version = 1;
        model->applyUsage(snapshot, reason, claudeFive.has_value(), false, true, true);
    }
    // Plays a device being plugged in: port opened, greeting, then a status whose night window
    // runs from 22 to 7. The settings page sends nothing until such a status has come, so tests
    // that expect commands call this first.
    void deviceWithStatus() {
        model->updateDevice(link::DeviceEdit::opened("/dev/ttyACM0"));
        model->updateDevice(link::DeviceEdit::hello("0.5.4", false, kNow));
        model->updateDevice(link::DeviceEdit::status(
            nlohmann::json{{"t", "st"}, {"ns", 22}, {"ne", 7}, {"night", 1}}, kNow));
    }
};

// QML loaded in `engine`, where `App` is the given object; the root object.
std::unique_ptr<QObject> runQml(QQmlEngine& engine, const QByteArray& body) {
    // The component belongs to the given engine, and that decides which `App` the body sees.
    // `Component.onCompleted` has run by the time `create` returns, so an assignment written there
    // can be checked straight away.
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Nuvro.App 1.0\nQtObject {\n" + body + "\n}\n",
                      QUrl(QStringLiteral("inline.qml")));
    std::unique_ptr<QObject> root(component.create());
    // A fatal assertion is not possible in a function that returns a value, so on broken QML this
    // records the error and returns null. Callers that use the root must check it first.
    EXPECT_TRUE(root) << component.errorString().toStdString();
    return root;
}

// `QVariant` would readily turn the text "80" into 80 and `true` into 1, so `percentText` has to
// look at the type and not just convert. Only the real number gives a figure, with 41.5 rounded up
// to 42%.
TEST(Pages, NumbersFromQmlThatAreNotNumbersReadAsUnknown) {
    Pages p;
    PopoverPage& popover = *p.app->popover();
    const struct {
        QVariant value;
        const char* text;
    } cases[] = {
        {QVariant(41.5), "42%"},
        {QVariant(), "--"},
        {QVariant(QStringLiteral("80")), "--"},
        {QVariant(true), "--"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(popover.percentText(c.value), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST(Pages, ThePopoverGivesEachWindowItsTextsAndLevelAndFollowsTheClock) {
    Pages p;
    PopoverPage& popover = *p.app->popover();
    // Before the first figures the provider is an invalid variant, not a map of unknown windows,
    // so QML can test the provider as a whole.
    EXPECT_FALSE(popover.claude().isValid());
    p.publish(91);
    const auto five = popover.claude().toMap().value(QStringLiteral("five")).toMap();
    EXPECT_EQ(five.value(QStringLiteral("pctText")).toString(), QStringLiteral("91%"));
    EXPECT_EQ(five.value(QStringLiteral("level")).toString(), QStringLiteral("red"));
    EXPECT_EQ(five.value(QStringLiteral("resetText")).toString(),
              QStringLiteral("Resets in 2h 05m"));
    EXPECT_TRUE(five.value(QStringLiteral("known")).toBool());
    const auto week = popover.claude().toMap().value(QStringLiteral("week")).toMap();
    // The week had no percentage in the snapshot: it is still present in the map, but marked
    // unknown and given the calm level.
    EXPECT_FALSE(week.value(QStringLiteral("known")).toBool());
    EXPECT_EQ(week.value(QStringLiteral("level")).toString(), QStringLiteral("calm"));

    // The spies start after `publish`, so the counts below belong to the single tick alone.
    QSignalSpy claude(&popover, &PopoverPage::claudeChanged);
    QSignalSpy detail(&popover, &PopoverPage::deviceDetailChanged);
    emit p.model->nowChanged();
    EXPECT_EQ(claude.count(), 1) << "countdowns move with the clock";
    EXPECT_EQ(detail.count(), 1);
}

TEST(Pages, TheUpdateButtonIsAWholeSentenceAndItsNoteFallsBack) {
    Pages p;
    PopoverPage& popover = *p.app->popover();
    EXPECT_TRUE(popover.updateButton().isEmpty());
    // The third field is the release note. Left empty, the page supplies its own sentence; filled,
    // as in the second release below, it is shown word for word.
    p.model->setUpdate(Release{"0.2.0", "https://example.test/r", ""});
    EXPECT_EQ(popover.updateButton(), QStringLiteral("Update to 0.2.0"));
    EXPECT_TRUE(popover.updateNote().contains(QStringLiteral("newer version")));
    p.model->setUpdate(Release{"0.2.0", "https://example.test/r", "Faster eyes."});
    EXPECT_EQ(popover.updateNote(), QStringLiteral("Faster eyes."));
    EXPECT_EQ(popover.frontSwatch().size(), 7);
}

TEST(Pages, TheGeneralPageLabelsTheNumberAndShowsThePreviewByChoice) {
    Pages p;
    GeneralPage& general = *p.app->general();
    general.setMenuNumber(QStringLiteral("claude7"));
    EXPECT_EQ(general.menuNumberLabel(), QStringLiteral("Claude week"));
    general.setMenuNumber(QStringLiteral("weekly"));  // no such choice: kept as it was
    EXPECT_EQ(general.menuNumber(), QStringLiteral("claude7"));
    const struct {
        const char* shows;
        bool eyes;
        bool figure;
    } cases[] = {{"both", true, true}, {"eyes", true, false}, {"number", false, true}};
    // One page object goes through all three choices, so each step also shows that the previous
    // choice leaves nothing behind: "eyes" must switch the figure off again after "both".
    for (const auto& c : cases) {
        general.setMenuShows(QString::fromUtf8(c.shows));
        EXPECT_EQ(general.previewEyes(), c.eyes) << c.shows;
        EXPECT_EQ(general.previewFigure(), c.figure) << c.shows;
    }
    // Only Claude's 5-hour window has a figure after this `publish`, so the closest one is its 80
    // %, and 80 gives the amber level.
    general.setMenuNumber(QStringLiteral("closest"));
    p.publish(80);
    EXPECT_EQ(general.figureText(), QStringLiteral("80%"));
    EXPECT_EQ(general.figureLevel(), QStringLiteral("amber"));
}

// Each switch of the table, written as QML writes it: stored under its key, read back from the
// model, and not stored for a key or a value the table does not know.
TEST(Pages, EveryGeneralSwitchIsStoredUnderItsKeyWhenQmlFlipsIt) {
    QQmlEngine engine;
    Pages p;
    // Must come before `runQml`, because the QML below finds its `App` through the engine.
    p.app->attach(engine);
    for (const auto& row : kGeneralSwitches) {
        // The length is passed along with the pointer, so the conversion does not depend on a
        // terminating null.
        const QString key = QString::fromUtf8(row.key.data(), row.key.size());
        SCOPED_TRACE(key.toStdString());
        // The new value is taken from the present one, whatever the default, so each assignment is
        // a real change and cannot pass by writing what was already there.
        const bool before = p.model->switchOn(row.key);
        EXPECT_EQ(p.app->general()->switches()->value(key).toBool(), before);
        auto root = runQml(engine, "Component.onCompleted: App.general.switches." + key.toUtf8() +
                                       " = " + (before ? "false" : "true"));
        // The same flip is looked for in three places: the model, the settings store under the
        // row's key, and the map QML reads. A switch wired to a wrong key would fail at least one
        // of them.
        EXPECT_EQ(p.model->switchOn(row.key), !before);
        EXPECT_EQ(p.settings.boolean(row.key), !before);
        EXPECT_EQ(p.app->general()->switches()->value(key).toBool(), !before);
    }
    // JavaScript counts the non-empty string 'no' as true, so a loose conversion could switch the
    // notice on. The notice switches are compared as a whole to show that nothing moved.
    const auto before = p.model->noticeSwitches();
    auto wrongType =
        runQml(engine, "Component.onCompleted: App.general.switches.notifyAt90 = 'no'");
    EXPECT_EQ(p.model->noticeSwitches(), before);
}

// Whatever a card's button says, pressing it does that: Connect and Open again start the flow,
// Reconnect renews Claude Code's refused sign-in, and no button starts nothing.
TEST(Pages, AnAccountCardsButtonDoesWhatItSays) {
    const struct {
        const char* name;
        std::function<void(Pages&)> state;
    } cases[] = {
        {"nothing yet", [](Pages&) {}},
        {"connecting", [](Pages& p) { p.model->setConnecting(Provider::claude); }},
        {"refused", [](Pages& p) { p.publish(std::nullopt, "refused"); }},
        {"figures", [](Pages& p) { p.publish(12); }},
        {"hidden", [](Pages& p) { p.model->setShowClaude(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pages p;
        c.state(p);
        // The expected call is worked out from the label the card shows, not written per case. The
        // test therefore holds label and action together, even if the label for a state changes.
        const QString button =
            p.app->accounts()->claude().toMap().value(QStringLiteral("button")).toString();
        // Drops whatever the setup itself started, so that only the press is counted.
        p.calls.clear();
        p.app->accounts()->act(QStringLiteral("claude"));
        // No such provider: this must add no call, which the comparison with at most one entry
        // proves.
        p.app->accounts()->act(QStringLiteral("gemini"));
        std::vector<std::string> expected;
        if (button == QStringLiteral("Reconnect")) {
            expected = {"reconnect claude"};
        } else if (!button.isEmpty()) {
            expected = {"connect claude"};
        }
        EXPECT_EQ(p.calls, expected) << button.toStdString();
    }
}

TEST(Pages, AnAccountCardFollowsItsSwitch) {
    Pages p;
    AccountsPage& accounts = *p.app->accounts();
    // One `setShown` has to reach the model and come back as exactly one change of the card.
    QSignalSpy changed(&accounts, &AccountsPage::openaiChanged);
    accounts.setShown(QStringLiteral("openai"), false);
    EXPECT_FALSE(p.model->showOpenAI());
    EXPECT_FALSE(accounts.openai().toMap().value(QStringLiteral("shown")).toBool());
    EXPECT_EQ(changed.count(), 1);
}

TEST(Pages, DeviceSettingsWaitForTheDevicesStatusAndTheNightWindowKeepsItsOtherEnd) {
    Pages p;
    DeviceSettingsPage& device = *p.app->device();
    device.setSound(false);
    device.setPersonality(2);
    device.setNightStart(21);
    device.setBrightness(90);
    // These early changes are dropped, not kept for later: the list after the status holds only
    // the three lines sent from then on.
    EXPECT_TRUE(p.sent.empty()) << "no status yet: nothing is sent";

    p.deviceWithStatus();
    device.setNightStart(21);
    device.setNightEnd(6);
    device.setPersonality(2);
    // Each end is sent with the other one. The new start 21 goes out with the reported end 7, and
    // the new end 6 goes out with 21, although no further status has confirmed that start.
    EXPECT_EQ(p.sent,
              (std::vector<std::string>{model::cfgWindowLine(21, 7), model::cfgWindowLine(21, 6),
                                        model::persCommand(2)}));
    EXPECT_EQ(device.firmwareHeading(), QStringLiteral("Update NUVRO to 0.5.4"));
    device.setBack(QStringLiteral("match"));
    EXPECT_EQ(device.back(), QStringLiteral("match"));
    device.setBack(QStringLiteral("plaid"));  // no such colour: kept as it was
    EXPECT_EQ(device.back(), QStringLiteral("match"));
}

// The slider's rules without a window: a held slider sends once, on release, and a status reply
// never moves it; a keyboard change sends once it rests; without the device's settings nothing
// is sent and the value springs back.
TEST(Pages, TheBrightnessIsSentOnceAndNeverMovesUnderTheFinger) {
    Pages p;
    DeviceSettingsPage& device = *p.app->device();
    EXPECT_EQ(device.brightness(), kDefaultBrightness);
    QSignalSpy changed(&device, &DeviceSettingsPage::brightnessChanged);
    device.changeBrightness(200);
    EXPECT_EQ(device.brightness(), kDefaultBrightness) << "no status yet: springs back";
    // The signal comes although the value is the same as before. Without it a bound slider would
    // have no reason to read the value again and would stay where the user left it.
    EXPECT_EQ(changed.count(), 1);

    p.deviceWithStatus();
    const double reported = device.brightness();
    // From here to the release the page's own value rules, so the reported 60 is not shown.
    device.holdBrightness(true);
    device.dragBrightness(200.9);
    p.model->updateDevice(
        link::DeviceEdit::status(nlohmann::json{{"t", "st"}, {"bright", 60}}, kNow));
    EXPECT_EQ(device.brightness(), 200.9) << "a reply mid-drag leaves the handle";
    EXPECT_TRUE(p.sent.empty());
    device.holdBrightness(false);
    // The fraction is cut off, not rounded: 200.9 goes out as 200.
    EXPECT_EQ(p.sent, std::vector<std::string>{model::brightCommand(200)});
    // Makes sure the drag was a real change and did not end on the value the device had already
    // reported.
    EXPECT_NE(reported, 200);

    p.sent.clear();
    // Two presses from the 200 just sent make 210, not 210.9 from the drag or 70 from the reply.
    // They give one command in the end, because the timer sends only the resting value.
    device.nudgeBrightness(5);
    device.nudgeBrightness(5);
    EXPECT_EQ(device.brightness(), 210);
    EXPECT_TRUE(p.sent.empty()) << "waits until the keys rest";
    auto* settle = device.findChild<QTimer*>(QStringLiteral("brightnessSettle"));
    ASSERT_NE(settle, nullptr);
    // Runs the event loop so that the timer can fire, and returns as soon as a line is sent; the 5
    // seconds are only an upper bound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.sent.empty(); }, 5000));
    EXPECT_EQ(p.sent, std::vector<std::string>{model::brightCommand(210)});
    device.nudgeBrightness(100);
    // 210 + 100 would be 310, so the value stops at the maximum.
    EXPECT_EQ(device.brightness(), kMaxBrightness);
}

TEST(Pages, TheAboutPageChecksOrOpensTheUpdateAndTellsWhenTheHelperIsBack) {
    Pages p;
    AboutPage& about = *p.app->about();
    // One button, two meanings: with no update known it starts a check, and once a release is set
    // it opens that release's page.
    about.updateAction();
    EXPECT_EQ(p.calls.back(), "check");
    p.model->setUpdate(Release{"0.2.0", "https://nuvro.example/r", ""});
    about.updateAction();
    EXPECT_EQ(p.calls.back(), "open https://nuvro.example/r");
    // The host hook gives a full address; the page shows it without the scheme.
    EXPECT_EQ(about.makerDomain(), QStringLiteral("nuvro.example"));

    QSignalSpy parked(&about, &AboutPage::helperParkedChanged);
    EXPECT_TRUE(about.helperParked());
    // The hook only clears a flag and tells nobody, so the page itself has to announce the change
    // after calling it.
    about.bringBackHelper();
    EXPECT_EQ(parked.count(), 1);
    EXPECT_FALSE(about.helperParked());
    QSignalSpy facts(&about, &AboutPage::factsChanged);
    emit p.model->nowChanged();
    EXPECT_EQ(facts.count(), 1) << "\"Synced\" ages with the clock";
}

// Each engine's `App` is the object attached to it, so two views over two models never mix.
TEST(Pages, EachQmlEngineSeesTheAppAttachedToIt) {
    Pages a;
    Pages b;
    // The two editions differ, so an `App` shared between the engines would show as a wrong name
    // in one of them.
    a.model->setEdition(Edition::plumo);
    b.model->setEdition(Edition::vintle);
    QQmlEngine first;
    QQmlEngine second;
    a.app->attach(first);
    b.app->attach(second);
    auto one = runQml(first, "property string name: App.device.editionName");
    auto two = runQml(second, "property string name: App.device.editionName");
    // Both roots are dereferenced below, and `runQml` returns null when the QML did not load.
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->property("name").toString(), QStringLiteral("NUVRO Plumo"));
    EXPECT_EQ(two->property("name").toString(), QStringLiteral("NUVRO Vintle"));
}

}  // namespace
}  // namespace nuvro::app

// QML needs an application object; no window is ever shown.
int main(int argc, char** argv) {
    // The platform is chosen when the application object is constructed, so this has to come
    // first. It also replaces any value already set in the environment, and the tests run on a
    // machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives until `main` returns, so it is there for all tests, including the one that waits for a
    // timer.
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
