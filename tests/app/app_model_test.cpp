// The app model without a QML engine: settings, publications, commands and the twin rule.
#include "app/model/app_model.h"

#include "support/settings_store.h"
#include "testing/temp_dir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

namespace nuvro::app {
namespace {

using model::Provider;

// Drives AppModel without a QML engine and checks what leaves it: stored settings, Qt signals,
// device lines, poll requests, log lines and calls to the twin. Each test builds a ModelFixture,
// calls make() and then acts through setters, applyUsage() or updateDevice(). The hooks and this
// twin write what they receive into plain lists, so a test compares strings and counts. The twin
// flattens each call to one string in arrival order, which lets one list show both what was told
// and how often. Settings a test wants read at start must be stored before make().
class RecordingTwin final : public TwinBridge {
public:
    void applyEdition(Edition e) override {
        calls.push_back("edition " + std::string(rawValue(e)));
    }
    void applyColors(CaseColor front, std::optional<CaseColor> back) override {
        // An absent back color is recorded as "match", the same word the settings store under
        // "back", so a missing value can't be mistaken for a color.
        calls.push_back("colors " + std::string(rawValue(front)) + " " +
                        std::string(back ? rawValue(*back) : "match"));
    }
    // Only the version is kept: it is enough to tell which publication arrived, and the figures
    // are checked on the model itself.
    void pushUsage(const model::UsageSnapshot& s) override {
        calls.push_back("usage " + std::to_string(s.version));
    }
    // The device info is dropped on purpose of counting: tests that care about device changes
    // compare how many calls arrived, not what they carried.
    void pushDevice(const model::DeviceInfo&) override { calls.push_back("device"); }
    void playGesture(const std::string& name) override { calls.push_back("gesture " + name); }
    std::vector<std::string> calls;
};

// Member order matters. `dir` comes before `settings`, whose path is built from it, and `model`
// comes last so that it is destroyed first, while the store, the lists and the twin handed to it
// still exist. The hooks capture `this`, so a fixture must stay where it was built.
struct ModelFixture {
    testing::TempDir dir;
    support::SettingsStore settings{dir / "settings.json"};
    std::vector<std::string> sent;
    std::vector<bool> refreshes;
    std::vector<std::string> log;
    // Stands in for the system's own registration, apart from the stored "openAtLogin" choice. It
    // belongs to the fixture, so it survives a second make(), as a real registration survives a
    // restart.
    bool loginEnabled = false;
    // While this holds a text, the login hook returns it as the failure and leaves `loginEnabled`
    // untouched.
    std::optional<std::string> loginError;
    RecordingTwin twin;
    std::unique_ptr<AppModel> model;

    // Hooks passed in keep their place except the six set here, which are overwritten. Calling it
    // again acts as a restart on the same store: the new model is built first, then the old one is
    // destroyed, so references from an earlier call must not be used afterwards.
    AppModel& make(AppModelHooks hooks = {}) {
        hooks.send = [this](std::string line) { sent.push_back(std::move(line)); };
        hooks.refresh = [this](bool renew) { refreshes.push_back(renew); };
        hooks.setLoginItem = [this](bool on) {
            if (!loginError) {
                loginEnabled = on;
            }
            return loginError;
        };
        hooks.loginItemEnabled = [this] { return loginEnabled; };
        hooks.log = [this](const std::string& line) { log.push_back(line); };
        // A fixed clock lets tests compare times for exact equality, as with lastUsage().
        hooks.now = [] { return 1'750'000'000.0; };
        model = std::make_unique<AppModel>(settings, hooks, &twin);
        return *model;
    }
};

// Builds figures without reset times, so a test that uses them depends on the percentages and the
// plan alone.
model::ProviderUsage usage(std::optional<double> five, std::optional<double> week,
                           std::optional<std::string> plan = std::nullopt) {
    model::ProviderUsage u;
    u.five.pct = five;
    u.week.pct = week;
    u.plan = std::move(plan);
    return u;
}

TEST(AppModel, FirstStartDefaults) {
    ModelFixture f;
    auto& m = f.make();
    EXPECT_EQ(m.edition(), Edition::nuvro);
    EXPECT_EQ(m.front(), CaseColor::terracotta);
    EXPECT_EQ(m.back(), CaseColor::graphite);
    EXPECT_EQ(m.menuShows(), MenuShows::both);
    EXPECT_EQ(m.menuNumber(), MenuNumber::closest);
    EXPECT_TRUE(m.showClaude());
    EXPECT_TRUE(m.showOpenAI());
    EXPECT_EQ(m.claudeConn(), Connection::checking());
    EXPECT_FALSE(m.device().connected);
    // Making the model writes nothing and tells nobody.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "settings.json"));
    EXPECT_TRUE(f.twin.calls.empty());
    EXPECT_TRUE(f.refreshes.empty());
}

// Stored words are matched case-sensitively, and one that doesn't match leaves the default:
// "Ember" gives graphite for the back but terracotta for the front. The text "false" is not a
// boolean, so showClaude stays on.
TEST(AppModel, StoredChoicesAreReadExactly) {
    struct Case {
        const char* key;
        const char* stored;
        std::function<bool(const AppModel&)> check;
    };
    const Case cases[] = {
        {"back", "match", [](const AppModel& m) { return !m.back(); }},
        {"back", "ember", [](const AppModel& m) { return m.back() == CaseColor::ember; }},
        {"back", "Ember", [](const AppModel& m) { return m.back() == CaseColor::graphite; }},
        {"front", "Ember", [](const AppModel& m) { return m.front() == CaseColor::terracotta; }},
        {"front", "graphite", [](const AppModel& m) { return m.front() == CaseColor::graphite; }},
        {"edition", "vintle", [](const AppModel& m) { return m.edition() == Edition::vintle; }},
        {"edition", "Plumo", [](const AppModel& m) { return m.edition() == Edition::nuvro; }},
        {"menuNumber", "claude7",
         [](const AppModel& m) { return m.menuNumber() == MenuNumber::claude7; }},
        {"menuShows", "eyes", [](const AppModel& m) { return m.menuShows() == MenuShows::eyes; }},
        {"showClaude", "false", [](const AppModel& m) { return m.showClaude(); }},
    };
    for (const auto& c : cases) {
        // A fresh store for each row, so that one row's stored key can't influence the next.
        ModelFixture f;
        f.settings.setString(c.key, c.stored);
        EXPECT_TRUE(c.check(f.make())) << c.key << " = " << c.stored;
    }
    ModelFixture f;
    // The counterpart of the "false" row above: a real boolean is honored.
    f.settings.setBoolean("showOpenAI", false);
    EXPECT_FALSE(f.make().showOpenAI());
}

// Every setter: stored, announced once when it changed, written to the file, and followed up on
// every call (the twin told, the engine asked to poll), even with the same value.
TEST(AppModel, EverySetterStoresNotifiesOnceAndAlwaysFollowsUp) {
    // One row per setter. Each sets a value other than the default, so the first call is a real
    // change and the second repeats it. `stored` is the JSON expected on disk, where a color or
    // edition is a word and a switch is a boolean.
    struct Case {
        const char* name;
        std::function<void(AppModel&)> set;
        void (AppModel::*changed)();
        const char* key;
        nlohmann::json stored;
        std::function<bool(const AppModel&)> holds;
        std::vector<std::string> twinCalls;  // per call
        int polls;                           // per call
    };
    // A color setter sends the twin both colors, not just the one that changed: setting the front
    // to ember gives "colors ember graphite", with the default back alongside.
    const Case cases[] = {
        {"edition",
         [](AppModel& m) { m.setEdition(Edition::plumo); },
         &AppModel::editionChanged,
         "edition",
         "plumo",
         [](const AppModel& m) { return m.edition() == Edition::plumo; },
         {"edition plumo"},
         0},
        {"front",
         [](AppModel& m) { m.setFront(CaseColor::ember); },
         &AppModel::frontChanged,
         "front",
         "ember",
         [](const AppModel& m) { return m.front() == CaseColor::ember; },
         {"colors ember graphite"},
         0},
        {"back",
         [](AppModel& m) { m.setBack(std::nullopt); },
         &AppModel::backChanged,
         "back",
         "match",
         [](const AppModel& m) { return !m.back(); },
         {"colors terracotta match"},
         0},
        {"menuShows",
         [](AppModel& m) { m.setMenuShows(MenuShows::eyes); },
         &AppModel::menuShowsChanged,
         "menuShows",
         "eyes",
         [](const AppModel& m) { return m.menuShows() == MenuShows::eyes; },
         {},
         0},
        {"menuNumber",
         [](AppModel& m) { m.setMenuNumber(MenuNumber::openai); },
         &AppModel::menuNumberChanged,
         "menuNumber",
         "openai",
         [](const AppModel& m) { return m.menuNumber() == MenuNumber::openai; },
         {},
         0},
        {"showClaude",
         [](AppModel& m) { m.setShowClaude(false); },
         &AppModel::showClaudeChanged,
         "showClaude",
         false,
         [](const AppModel& m) { return !m.showClaude(); },
         {},
         1},
        {"showOpenAI",
         [](AppModel& m) { m.setShowOpenAI(false); },
         &AppModel::showOpenAIChanged,
         "showOpenAI",
         false,
         [](const AppModel& m) { return !m.showOpenAI(); },
         {},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        auto& m = f.make();
        // The spy is attached after construction and before the first call, so it counts just the
        // signals the two calls below cause.
        QSignalSpy spy(&m, c.changed);
        c.set(m);
        c.set(m);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_TRUE(c.holds(m));
        // Reads the file itself instead of asking the store, so the setter must have written to
        // disk by the time it returns.
        EXPECT_EQ(nlohmann::json::parse(testing::readFile(f.dir / "settings.json"))[c.key],
                  c.stored);
        std::vector<std::string> twice = c.twinCalls;
        twice.insert(twice.end(), c.twinCalls.begin(), c.twinCalls.end());
        EXPECT_EQ(f.twin.calls, twice);
        // One false per expected poll over both calls: showClaude gives {false, false}, edition an
        // empty list. False means that the poll is asked for without `renew`.
        EXPECT_EQ(f.refreshes, std::vector<bool>(static_cast<std::size_t>(2 * c.polls), false));
        // Stored for the next start.
        AppModel again(f.settings, AppModelHooks{});
        // The second model shares the store but has empty hooks and no twin, so the value it holds
        // can only come from what was stored.
        EXPECT_TRUE(c.holds(again));
    }
}

// At every start the login item is registered again, so it points at this copy, unless the user
// switched it off; deleting the choice counts as on again.
TEST(AppModel, StartRegistersTheLoginItemUnlessSwitchedOff) {
    struct Case {
        const char* name;
        std::function<void(support::SettingsStore&)> stored;
        bool registers;
    };
    // Only a stored boolean false counts as switched off. A value of another type, such as the
    // text "no", is treated like an absent one and registers.
    const Case cases[] = {
        {"absent", [](support::SettingsStore&) {}, true},
        {"true", [](support::SettingsStore& s) { s.setBoolean("openAtLogin", true); }, true},
        {"not a boolean", [](support::SettingsStore& s) { s.setString("openAtLogin", "no"); },
         true},
        {"false", [](support::SettingsStore& s) { s.setBoolean("openAtLogin", false); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        c.stored(f.settings);
        auto& m = f.make();
        m.renewLaunchAtLogin();
        EXPECT_EQ(f.loginEnabled, c.registers);
        EXPECT_EQ(m.launchAtLogin(), c.registers);
        // Renewing also settles the stored choice: an absent key or the text "no" ends up as true,
        // while an explicit false stays false.
        EXPECT_EQ(f.settings.boolean("openAtLogin"),
                  c.registers ? std::optional(true) : std::optional(false));
    }

    ModelFixture f;
    f.settings.setBoolean("openAtLogin", false);
    f.make().renewLaunchAtLogin();
    EXPECT_FALSE(f.loginEnabled);
    f.settings.remove("openAtLogin");  // the choice is deleted: the next start registers again
    // A second model over the same store and the same login state plays the next start.
    f.make().renewLaunchAtLogin();
    EXPECT_TRUE(f.loginEnabled);
}

TEST(AppModel, PublicationsDeriveConnections) {
    // Claude's state comes from the flags first: hidden gives off, live gives connected even
    // without figures. Otherwise figures give partial and no figures give not connected, both with
    // `reason` as text. OpenAI ignores `live` and `reason`: figures give connected, and without
    // them `codexSignedIn` decides between waiting for the first ones and the missing sign-in.
    struct Case {
        const char* name;
        std::optional<model::ProviderUsage> claude, openai;
        std::string reason;
        bool live, codexSignedIn, showClaude, showOpenAI;
        Connection claudeConn, openaiConn;
    };
    // Plan names are reworded for display, so "MAX 20X" becomes "Max 20×" and "PLUS" becomes
    // "Plus". A missing plan gives an empty text, not a different state.
    const Case cases[] = {
        {"live with plan", usage(10, 20, "MAX 20X"), usage(5, 6, "PLUS"), "live", true, true, true,
         true, Connection::connected("Max 20×"), Connection::connected("Plus")},
        {"live without figures", std::nullopt, std::nullopt, "live", true, false, true, true,
         Connection::connected(""), Connection::notConnected(std::string(kNoCodexSignIn))},
        {"fallback figures", usage(10, 20), std::nullopt, "http 500", false, true, true, true,
         Connection::partial("http 500"),
         Connection::notConnected("waiting for the first figures")},
        {"nothing", std::nullopt, usage(1, 2), "no sign-in", false, true, true, true,
         Connection::notConnected("no sign-in"), Connection::connected("")},
        {"switched off", usage(10, 20), usage(1, 2), "", true, true, false, false,
         Connection::off(), Connection::off()},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        auto& m = f.make();
        model::UsageSnapshot s{c.claude, c.openai, "wr", 3};
        m.applyUsage(s, c.reason, c.live, c.codexSignedIn, c.showClaude, c.showOpenAI);
        EXPECT_EQ(m.claudeConn(), c.claudeConn) << c.name << ": " << m.claudeConn().text;
        EXPECT_EQ(m.openaiConn(), c.openaiConn) << c.name << ": " << m.openaiConn().text;
        EXPECT_EQ(m.sessions(), "wr");
        EXPECT_EQ(m.lastUsage(), 1'750'000'000.0);
        // The twin gets the publication in each row, even when both providers are switched off or
        // Claude has no figures.
        EXPECT_EQ(f.twin.calls.back(), "usage 3");
    }
}

TEST(AppModel, PublicationWithFiguresEndsTheConnectWait) {
    ModelFixture f;
    auto& m = f.make();
    m.setConnecting(Provider::openai);
    m.applyUsage({usage(1, 2), std::nullopt, "", 1}, "x", false, false, true, true);
    EXPECT_EQ(m.connecting(), Provider::openai);  // Claude's figures do not end OpenAI's wait
    // Neither provider is live or signed in here, so it is the arrival of OpenAI's own figures
    // that ends the wait.
    m.applyUsage({usage(1, 2), usage(3, 4), "", 2}, "x", false, false, true, true);
    EXPECT_FALSE(m.connecting());
}

TEST(AppModel, MenuWindowFollowsTheChoiceAndTheShownProviders) {
    ModelFixture f;
    auto& m = f.make();
    m.applyUsage({usage(40, 80), usage(80, 10), "", 1}, "", true, true, true, true);
    ASSERT_TRUE(m.menuWindow());
    EXPECT_EQ(m.menuWindow()->pct, 80);  // Claude week wins the tie with OpenAI 5-hour
    // Hiding a provider takes effect on the figures already held; no new publication is needed.
    m.setShowClaude(false);
    EXPECT_EQ(m.menuWindow()->pct, 80);  // now OpenAI 5-hour
    // A choice tied to a hidden provider gives no number at all and does not fall back to the
    // other provider's figures.
    m.setMenuNumber(MenuNumber::claude5);
    EXPECT_FALSE(m.menuWindow());
}

TEST(AppModel, DeviceCommandsQueueLinesAndMirrorIntoAnExistingStatus) {
    ModelFixture f;
    auto& m = f.make();
    m.setNight(true);
    // Lines are compared as text, so key order counts. The keys stand in alphabetical order, which
    // is how nlohmann::json orders an object by default.
    EXPECT_EQ(f.sent.back(), R"({"night":1,"t":"cfg"})");
    EXPECT_FALSE(m.device().stat);  // nothing to mirror into yet

    // The first status creates `stat`. From here on a command also changes the model's copy at
    // once, without waiting for the device to report back.
    m.updateDevice(link::DeviceEdit::status(nlohmann::json{{"t", "st"}, {"pers", 1}}, 5));
    // The device is sent a word, while the status keeps the number: 7 goes out as "dramatic" and
    // -1 as "calm".
    m.setPersonality(7);
    EXPECT_EQ(f.sent.back(), "pers dramatic");
    EXPECT_EQ(m.device().stat->personality, 7);
    m.setPersonality(-1);
    EXPECT_EQ(f.sent.back(), "pers calm");
    EXPECT_EQ(m.device().stat->personality, -1);
    // A start later than the end is a valid window and is passed on as given, neither swapped nor
    // clamped.
    m.setNightWindow(22, 6);
    EXPECT_EQ(f.sent.back(), R"({"ne":6,"ns":22,"t":"cfg"})");
    EXPECT_EQ(m.device().stat->nightStart, 22);
    EXPECT_EQ(m.device().stat->nightEnd, 6);
    m.setBrightness(180);
    EXPECT_EQ(f.sent.back(), "bright 180");
    m.setFaceDown(false);
    EXPECT_EQ(f.sent.back(), "imu facedown off");
    EXPECT_EQ(m.device().stat->faceDown, false);
}

TEST(AppModel, ClearingTwiceChangesNothingTheSecondTime) {
    ModelFixture f;
    auto& m = f.make();
    m.updateDevice(link::DeviceEdit::opened("/dev/ttyACM0"));
    // Reports a battery, which gives the first clear something to change that the twin shows.
    m.updateDevice(link::DeviceEdit::hello("1.2", true, 10));
    QSignalSpy spy(&m, &AppModel::deviceChanged);
    const size_t twinCalls = f.twin.calls.size();
    m.clearDevice();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(m.device().port);
    EXPECT_FALSE(m.device().firmware);
    m.clearDevice();
    EXPECT_EQ(spy.count(), 1);
    // The second clear finds a device that is already empty, so it neither signals nor reaches the
    // twin.
    EXPECT_EQ(f.twin.calls.size(), twinCalls + 1);  // hasBattery went false once
}

TEST(AppModel, TwinHearsOnlyOfTheDeviceChangesItShows) {
    ModelFixture f;
    auto& m = f.make();
    auto status = [](nlohmann::json fields) {
        fields["t"] = "st";
        return link::DeviceEdit::status(fields, 1);
    };
    struct Step {
        const char* name;
        link::DeviceEdit edit;
        bool tellsTwin;
    };
    // The steps build on each other in this order, on one model. "status appears" tells the twin
    // because there was no status before; the next step changes brightness alone and stays quiet.
    const Step steps[] = {
        {"connected", link::DeviceEdit::opened("/dev/x"), false},
        {"status appears", status({{"bright", 200}}), true},
        {"brightness", status({{"bright", 100}}), false},
        {"charge", status({{"pct", 50}}), true},
        {"charging", status({{"chg", 1}}), true},
        {"mood", status({{"mood", "sleepy"}}), true},
        {"battery from hi", link::DeviceEdit::hello("1", true, 2), true},
        {"reply time only", link::DeviceEdit::pong(3), false},
    };
    for (const auto& step : steps) {
        const size_t before = f.twin.calls.size();
        m.updateDevice(step.edit);
        // The difference is taken per step, so an edit that told the twin twice would fail just
        // like one that told it nothing.
        EXPECT_EQ(f.twin.calls.size() - before, step.tellsTwin ? 1u : 0u) << step.name;
    }
}

TEST(AppModel, LaunchAtLoginMirrorsTheRealStateAndLogsFailures) {
    ModelFixture f;
    auto& m = f.make();
    m.setLaunchAtLogin(true);
    EXPECT_TRUE(m.launchAtLogin());
    EXPECT_EQ(f.settings.boolean("openAtLogin"), true);
    f.loginError = "permission denied";
    m.setLaunchAtLogin(false);
    // The getter follows what the system reports, not what was asked for: the hook failed, so
    // `loginEnabled` is still true.
    EXPECT_TRUE(m.launchAtLogin());  // still registered
    EXPECT_EQ(f.log.back(), "launch at login: permission denied");
}

}  // namespace
}  // namespace nuvro::app

namespace nuvro::app {
namespace {

TEST(AppModelView, DerivedFiguresAndLinesAnnounceOnlyRealChanges) {
    ModelFixture f;
    auto& m = f.make();
    QSignalSpy figure(&m, &AppModel::menuFigureChanged);
    QSignalSpy line(&m, &AppModel::statusLineChanged);
    EXPECT_EQ(m.statusLine(), "Plug NUVRO in");
    EXPECT_FALSE(m.menuFigure());

    m.updateDevice(link::DeviceEdit::opened("/dev/ttyACM0"));
    m.updateDevice(link::DeviceEdit::hello("1.0", false, 1'750'000'000.0));
    // Spies count from their creation, so the line's starting text is not included.
    EXPECT_EQ(line.count(), 2);  // plugged in, then answering
    // With 95 % the figure goes from absent to 95, its first change, and the line moves to its
    // third text.
    m.applyUsage({usage(95, 10), std::nullopt, "", 1}, "", true, false, true, true);
    EXPECT_EQ(figure.count(), 1);
    EXPECT_EQ(m.statusLine(), "Almost at the limit");
    ASSERT_TRUE(m.menuFigure());
    EXPECT_EQ(m.menuFigure()->pct, 95);
    // The same figures again: nothing to announce.
    m.applyUsage({usage(95, 10), std::nullopt, "", 2}, "", true, false, true, true);
    EXPECT_EQ(figure.count(), 1);
    EXPECT_EQ(line.count(), 3);
    m.setShowClaude(false);
    // Claude was the only provider with figures, so hiding it takes the number from 95 to none,
    // and the warning line goes with it.
    EXPECT_EQ(figure.count(), 2);
    EXPECT_EQ(m.statusLine(), "NUVRO is counting");
}

}  // namespace
}  // namespace nuvro::app

namespace nuvro::app {
namespace {

TEST(AppModelActions, DeviceButtonsQueueTheirLinesAndSoundsMirror) {
    ModelFixture f;
    auto& m = f.make();
    m.updateDevice(link::DeviceEdit::opened("/dev/ttyACM0"));
    m.updateDevice(link::DeviceEdit::status(nlohmann::json{{"t", "st"}, {"sound", 1}}, 1.0));
    ASSERT_TRUE(m.device().stat);

    m.setSound(false);
    EXPECT_EQ(f.sent.back(), "sound off");
    EXPECT_FALSE(m.device().stat->sound) << "mirrored at once";
    m.resendIcons();
    EXPECT_EQ(f.sent.back(), "!icons");
    m.restartDevice();
    EXPECT_EQ(f.sent.back(), "!reset");

    const std::size_t before = f.sent.size();
    // The gesture is one of four and can't be known beforehand, so the returned name is what ties
    // the device line and the twin's call together.
    const QString name = m.sayHi();
    ASSERT_EQ(f.sent.size(), before + 1) << "exactly one line";
    EXPECT_EQ(f.sent.back(), "g " + name.toStdString());
    EXPECT_TRUE(name == QStringLiteral("bounce") || name == QStringLiteral("wink") ||
                name == QStringLiteral("wiggle") || name == QStringLiteral("nod"))
        << name.toStdString();
    EXPECT_EQ(f.twin.calls.back(), "gesture " + name.toStdString()) << "the twins play it too";
}

TEST(AppModelActions, PageActionsReachTheirHooksAndOnlySafeAddressesOpen) {
    ModelFixture f;
    std::vector<std::string> opened;
    std::vector<std::string> calls;
    // Shared by the two helper hooks below: one reads it, the other clears it, as a successful
    // return of the helper would.
    bool parked = true;
    AppModelHooks hooks;
    hooks.openUrl = [&](const std::string& url) { opened.push_back(url); };
    hooks.makerHost = [] { return std::string("https://nuvro.example"); };
    hooks.connect = [&](Provider p) {
        calls.push_back(p == Provider::claude ? "claude" : "openai");
    };
    hooks.reconnectClaude = [&] { calls.push_back("reconnect"); };
    hooks.checkForUpdate = [&] { calls.push_back("check"); };
    hooks.revealLog = [&] { calls.push_back("log"); };
    hooks.helperParked = [&] { return parked; };
    hooks.bringBackHelper = [&] {
        calls.push_back("bring back");
        parked = false;
    };
    auto& m = f.make(hooks);

    m.connectProvider(Provider::openai);
    m.reconnectClaude();
    m.checkForUpdate();
    m.revealLog();
    EXPECT_TRUE(m.helperParked());
    // False agrees with the parked state after the hook has run, not with the true read one line
    // earlier.
    EXPECT_FALSE(m.bringBackHelper());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"openai", "reconnect", "check", "log", "bring back"}));

    m.openMakerPage("/setup");
    // Appended to the maker's address without a leading slash, this would turn the maker's host
    // into the user part before the "@" and make the other name the real destination.
    m.openMakerPage("@evil.example");  // not a path on the maker's site
    m.openUpdate();                    // nothing offered
    // An offered update over plain http is not opened; the same release over https is.
    m.setUpdate(Release{"0.2.0", "http://nuvro.example/r", ""});
    m.openUpdate();
    m.setUpdate(Release{"0.2.0", "https://nuvro.example/r", ""});
    m.openUpdate();
    // Five attempts, two openings: the list must match exactly, so a refused address that still
    // reached the hook would show up here.
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://nuvro.example/setup", "https://nuvro.example/r"}));
    EXPECT_EQ(m.makerDomain(), QStringLiteral("nuvro.example"));
}

}  // namespace
}  // namespace nuvro::app
