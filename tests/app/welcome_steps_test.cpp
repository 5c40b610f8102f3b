// The welcome window's rules: the USB caption, the three steps and the footer button, and the
// model's QML form of them.
#include "app/rules/welcome_steps.h"

#include "app/model/app_model.h"
#include "app/pages/welcome_page.h"
#include "support/settings_store.h"
#include "testing/temp_dir.h"

#include <QSignalSpy>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace nuvro::app {
namespace {

using model::Provider;

// Firmware is optional and separate from the link flags, so a test can describe an unplugged
// device whose firmware is still remembered.
model::DeviceInfo device(bool connected, bool answering,
                         std::optional<std::string> firmware = std::nullopt) {
    model::DeviceInfo d;
    d.connected = connected;
    d.answering = answering;
    d.firmware = std::move(firmware);
    return d;
}

// The percentage is just a filler that makes the figures non-empty. The plan is what the callers
// vary: missing, blank, or in the raw spelling that the subtitle has to tidy up.
model::ProviderUsage figures(std::optional<std::string> plan) {
    model::ProviderUsage u;
    u.five.pct = 12;
    u.plan = std::move(plan);
    return u;
}

// The link decides the caption before the firmware does: a known version shows only when the
// device is both connected and answering. An empty version counts as none, so no separator is left
// dangling after "Found on USB".
TEST(UsbCaption, FollowsTheLinkToTheDevice) {
    struct Case {
        model::DeviceInfo device;
        const char* caption;
    } cases[] = {
        {device(false, false), "Waiting for NUVRO on USB"},
        // A firmware remembered from an earlier session is not shown while unplugged.
        {device(false, false, "1.4.2"), "Waiting for NUVRO on USB"},
        {device(true, false), "Saying hello\u2026"},
        {device(true, false, "1.4.2"), "Saying hello\u2026"},
        {device(true, true), "Found on USB"},
        {device(true, true, ""), "Found on USB"},
        {device(true, true, "1.4.2"), "Found on USB \u00b7 firmware 1.4.2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usbCaption(c.device), c.caption) << c.caption;
    }
}

// The kind of connection decides, not its detail text: connected with an empty detail is done. A
// partial connection counts too, while checking and off do not, so a step is not ticked before
// figures are known to flow.
TEST(ProviderDone, WhileFiguresFlowLiveOrFromAFallback) {
    EXPECT_TRUE(providerDone(Connection::connected("Pro")));
    EXPECT_TRUE(providerDone(Connection::connected("")));
    EXPECT_TRUE(providerDone(Connection::partial("from the desktop app")));
    EXPECT_FALSE(providerDone(Connection::notConnected("no sign-in")));
    EXPECT_FALSE(providerDone(Connection::checking()));
    EXPECT_FALSE(providerDone(Connection::off()));
}

// What one row should show; an empty button means none.
struct Row {
    bool done;
    // Not the opposite of done: a step waiting for an earlier one is neither done nor active, as
    // in claudeIdle.
    bool active;
    const char* subtitle;
    const char* button;
    // "orange" for the button of an active step, "ghost" for one that is not its turn yet, and
    // empty when the row has no button.
    const char* buttonKind;
};

// One input with the three rows and the footer label expected from it. The name is only used to
// trace a failure back to its case.
struct Situation {
    const char* name;
    WelcomeInput input;
    Row plug;
    Row claude;
    Row openai;
    const char* footer;
};

// The defaults keep the table short, but they are positional: a case that sets only the edition
// must first pass nullopt for the connecting provider and both sets of figures.
WelcomeInput input(model::DeviceInfo d, Connection claudeConn, Connection openaiConn,
                   std::optional<Provider> connecting = std::nullopt,
                   std::optional<model::ProviderUsage> claude = std::nullopt,
                   std::optional<model::ProviderUsage> openai = std::nullopt,
                   Edition edition = Edition::nuvro) {
    // Designated initializers have to follow the order in which WelcomeInput declares its fields,
    // so a reordering there must be repeated here.
    return WelcomeInput{
        .device = std::move(d),
        .edition = edition,
        .claude = std::move(claude),
        .openai = std::move(openai),
        .claudeConn = std::move(claudeConn),
        .openaiConn = std::move(openaiConn),
        .connecting = connecting,
    };
}

// The plug step is active until the device answers. Claude's step is active once it answers and
// Claude is not done. OpenAI's step waits only for Claude to be done. The plug step and OpenAI's
// can therefore be active together, as in "Claude done unplugged".
TEST(WelcomeSteps, EachSituationActivatesAndLabelsTheRightSteps) {
    const auto none = Connection::notConnected("no sign-in");
    const auto checking = Connection::checking();
    const auto unplugged = device(false, false);
    const auto answering = device(true, true, "1.4.2");
    // Also expected for a device that is connected but silent, as in "saying hello": plugging in
    // is done only when the device answers.
    const Row waitingPlug{false, true, "Plug NUVRO in with a USB-C data cable", "", ""};
    const Row plugged{true, false, "NUVRO on USB-C", "", ""};
    // The idle and next rows of a provider differ only in active and in the button kind; subtitle
    // and label stay the same.
    const Row claudeIdle{false, false, "Opens claude.ai to sign in", "Connect", "ghost"};
    const Row claudeNext{false, true, "Opens claude.ai to sign in", "Connect", "orange"};
    const Row openaiIdle{false, false, "Opens chatgpt.com to sign in", "Connect", "ghost"};
    const Row openaiNext{false, true, "Opens chatgpt.com to sign in", "Connect", "orange"};

    // The text after "Connected" comes from the plan in the figures: "PRO" becomes "Pro" and "MAX
    // 20X" becomes "Max 20×". The detail of a partial connection, "from the desktop app", does not
    // appear. A running sign-in changes the subtitle and turns the button into "Open again", but
    // it does not make a step active out of turn.
    const Situation cases[] = {
        {"first start", input(unplugged, checking, checking), waitingPlug, claudeIdle, openaiIdle,
         "Skip for now"},
        {"nothing connected", input(unplugged, none, Connection::off()), waitingPlug, claudeIdle,
         openaiIdle, "Skip for now"},
        {"saying hello", input(device(true, false), none, none), waitingPlug, claudeIdle,
         openaiIdle, "Skip for now"},
        {"plumo answering",
         input(answering, none, none, std::nullopt, std::nullopt, std::nullopt, Edition::plumo),
         {true, false, "NUVRO Plumo on USB-C", "", ""},
         claudeNext,
         openaiIdle,
         "Skip for now"},
        {"signing in to Claude",
         input(answering, none, none, Provider::claude),
         plugged,
         {false, true, "Finish signing in, in your browser", "Open again", "orange"},
         openaiIdle,
         "Skip for now"},
        // Connecting before the device is plugged in: the flow shows, the step is not yet next.
        {"signing in to Claude unplugged",
         input(unplugged, none, none, Provider::claude),
         waitingPlug,
         {false, false, "Finish signing in, in your browser", "Open again", "ghost"},
         openaiIdle,
         "Skip for now"},
        {"only OpenAI",
         input(answering, none, Connection::connected("Plus"), std::nullopt, std::nullopt,
               figures("plus")),
         plugged,
         claudeNext,
         {true, false, "Connected \u00b7 Plus", "", ""},
         "Done"},
        {"only OpenAI unplugged",
         input(unplugged, none, Connection::connected(""), std::nullopt, std::nullopt,
               figures(std::nullopt)),
         waitingPlug,
         claudeIdle,
         {true, false, "Connected", "", ""},
         "Done"},
        {"Claude partial without a plan",
         input(answering, Connection::partial("from the desktop app"), none, std::nullopt,
               figures(std::nullopt)),
         plugged,
         {true, false, "Connected", "", ""},
         openaiNext,
         "Done"},
        {"Claude partial with a plan",
         input(answering, Connection::partial("from the desktop app"), none, std::nullopt,
               figures("PRO")),
         plugged,
         {true, false, "Connected \u00b7 Pro", "", ""},
         openaiNext,
         "Done"},
        {"Claude connected, OpenAI signing in",
         input(answering, Connection::connected("Max 20\u00d7"), none, Provider::openai,
               figures("MAX 20X")),
         plugged,
         {true, false, "Connected \u00b7 Max 20\u00d7", "", ""},
         {false, true, "Finish signing in with Codex", "Open again", "orange"},
         "Done"},
        // A plan of spaces only has an empty label: no separator after "Connected".
        {"Claude with a blank plan",
         input(answering, Connection::connected(""), none, std::nullopt, figures("   ")),
         plugged,
         {true, false, "Connected", "", ""},
         openaiNext,
         "Done"},
        // OpenAI comes next once Claude is done, whether or not the device answers.
        {"Claude done unplugged",
         input(unplugged, Connection::connected(""), checking, std::nullopt, figures(std::nullopt)),
         waitingPlug,
         {true, false, "Connected", "", ""},
         openaiNext,
         "Done"},
        // The OpenAI flow running while Claude's step is next leaves OpenAI's button quiet.
        {"OpenAI signing in first",
         input(answering, none, none, Provider::openai),
         plugged,
         claudeNext,
         {false, false, "Finish signing in with Codex", "Open again", "ghost"},
         "Skip for now"},
        {"everything done",
         input(answering, Connection::connected(""), Connection::connected(""), std::nullopt,
               figures(std::nullopt), figures(std::nullopt)),
         plugged,
         {true, false, "Connected", "", ""},
         {true, false, "Connected", "", ""},
         "Done"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto steps = welcomeSteps(c.input);
        // Rows, titles and providers are parallel arrays in step order, so index 0 is the plug
        // step, which belongs to no provider.
        const Row* rows[] = {&c.plug, &c.claude, &c.openai};
        const char* titles[] = {"NUVRO plugged in", "Connect Claude", "Connect OpenAI"};
        const std::optional<Provider> providers[] = {std::nullopt, Provider::claude,
                                                     Provider::openai};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i + 1);
            // The cast only avoids mixing signed and unsigned in the index; i also yields the
            // visible number, i + 1, so step 0 is numbered 1.
            const auto& step = steps[static_cast<std::size_t>(i)];
            const Row& row = *rows[i];
            EXPECT_EQ(step.number, i + 1);
            EXPECT_EQ(step.title, titles[i]);
            EXPECT_EQ(step.provider, providers[i]);
            EXPECT_EQ(step.done, row.done);
            EXPECT_EQ(step.active, row.active);
            EXPECT_EQ(step.subtitle, row.subtitle);
            EXPECT_EQ(step.button, row.button);
            EXPECT_EQ(step.buttonKind, row.buttonKind);
        }
        // The footer is given the two connections only, so neither the device nor a sign-in in
        // progress can change it. One finished provider is enough for "Done".
        const auto footer = welcomeFooter(c.input.claudeConn, c.input.openaiConn);
        EXPECT_EQ(footer.label, c.footer);
        // The kind is derived from the label instead of being stored in each case: "Done" is the
        // orange button and "Skip for now" the plain text one.
        EXPECT_EQ(footer.kind, std::string_view(c.footer) == "Done" ? "orange" : "text");
    }
}

// Loops over kEditions, so an edition added to that list is covered without touching this test.
// The device must answer, since before that the first step shows the cable instruction.
TEST(WelcomeSteps, EveryEditionNamesItselfOnceAnswering) {
    for (const auto edition : kEditions) {
        const auto steps =
            welcomeSteps(input(device(true, true), Connection::checking(), Connection::checking(),
                               std::nullopt, std::nullopt, std::nullopt, edition));
        EXPECT_EQ(steps[0].subtitle, std::string(displayName(edition)) + " on USB-C");
    }
}

// Checks for the two key words and not the whole sentence, so the wording may change as long as it
// still names the desktop and the extension.
TEST(NoTrayHint, SaysHowToGetATrayWhereOneCanBeMissing) {
#if defined(__APPLE__)
    EXPECT_TRUE(noTrayHint().empty());
#else
    EXPECT_NE(noTrayHint().find("GNOME"), std::string_view::npos);
    EXPECT_NE(noTrayHint().find("AppIndicator"), std::string_view::npos);
#endif
}

// The members are built in this order and each needs the one before: the settings file lives in
// dir, the model takes the settings, the page takes the model. They are destroyed in reverse, so
// the directory goes last.
struct ModelFixture {
    testing::TempDir dir;
    support::SettingsStore settings{dir / "settings.json"};
    // The hooks do nothing, so a test neither sends to a device nor starts a refresh. The clock is
    // fixed at the same second the hello edit below carries.
    AppModel model{settings, AppModelHooks{.send = [](std::string) {},
                                           .refresh = [](bool) {},
                                           .log = [](const std::string&) {},
                                           .now = [] { return 1'750'000'000.0; }}};
    WelcomePage page{model};
};

// Drives the page through the real model instead of a hand-made WelcomeInput, to check that the
// model's state reaches the rules and that the results arrive under the keys the QML reads.
TEST(AppModelWelcome, GivesTheViewTheRulesAsValues) {
    ModelFixture f;
    f.model.setEdition(Edition::vintle);
    f.model.updateDevice(link::DeviceEdit::opened("/dev/ttyACM0"));
    // The hello follows opened: the first edit gives the link, this one the answer and the
    // firmware. Both are needed for the caption with the version and for the done plug step.
    f.model.updateDevice(link::DeviceEdit::hello("0.5.4", true, 1'750'000'000.0));
    f.model.setConnecting(Provider::claude);

    const auto welcome = f.page.content().toMap();
    EXPECT_EQ(welcome.value(QStringLiteral("caption")).toString(),
              QString::fromUtf8("Found on USB \u00b7 firmware 0.5.4"));
    const auto steps = welcome.value(QStringLiteral("steps")).toList();
    // Stops the test on a wrong size, because the lines below index the list directly.
    ASSERT_EQ(steps.size(), 3);
    const auto plug = steps[0].toMap();
    EXPECT_TRUE(plug.value(QStringLiteral("done")).toBool());
    EXPECT_EQ(plug.value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("NUVRO Vintle on USB-C"));
    // The plug step's empty optional reaches QML as an empty string.
    EXPECT_EQ(plug.value(QStringLiteral("provider")).toString(), QString());
    const auto claude = steps[1].toMap();
    EXPECT_EQ(claude.value(QStringLiteral("number")).toInt(), 2);
    EXPECT_TRUE(claude.value(QStringLiteral("active")).toBool());
    EXPECT_EQ(claude.value(QStringLiteral("title")).toString(), QStringLiteral("Connect Claude"));
    EXPECT_EQ(claude.value(QStringLiteral("button")).toString(), QStringLiteral("Open again"));
    EXPECT_EQ(claude.value(QStringLiteral("buttonKind")).toString(), QStringLiteral("orange"));
    EXPECT_EQ(claude.value(QStringLiteral("provider")).toString(), QStringLiteral("claude"));
    EXPECT_EQ(steps[2].toMap().value(QStringLiteral("provider")).toString(),
              QStringLiteral("openai"));
    const auto footer = welcome.value(QStringLiteral("footer")).toMap();
    // Signing in to Claude is under way but nothing is connected yet, so the footer still offers
    // to skip.
    EXPECT_EQ(footer.value(QStringLiteral("label")).toString(), QStringLiteral("Skip for now"));
    EXPECT_EQ(footer.value(QStringLiteral("kind")).toString(), QStringLiteral("text"));
}

TEST(AppModelWelcome, TrayHintOnlyOnceTheShellAsksAndSignalledOnlyOnChange) {
    ModelFixture f;
    // The spy has to exist before the first call, since it counts only what is emitted after it is
    // attached.
    QSignalSpy changed(&f.page, &WelcomePage::trayHintChanged);
    EXPECT_TRUE(f.page.trayHint().isEmpty());

    f.page.setNoTrayHint(true);
    // Repeats the same value on purpose: the count stays at 1, and only the switch back to false
    // raises it to 2.
    f.page.setNoTrayHint(true);
    EXPECT_EQ(changed.count(), 1);
    // Compares with noTrayHint() and not with fixed words, because that text depends on the
    // platform and is empty on macOS.
    EXPECT_EQ(f.page.trayHint().toStdString(), noTrayHint());

    f.page.setNoTrayHint(false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(f.page.trayHint().isEmpty());
}

TEST(AppModelWelcome, TheContentFollowsEveryStateItIsMadeFrom) {
    ModelFixture f;
    QSignalSpy changed(&f.page, &WelcomePage::contentChanged);
    f.model.setEdition(Edition::plumo);
    f.model.updateDevice(link::DeviceEdit::opened("/dev/ttyACM0"));
    f.model.setConnecting(Provider::openai);
    model::UsageSnapshot snapshot;
    // The usage is optional, so it needs a value before the next line can write through it.
    snapshot.claude = model::ProviderUsage{};
    snapshot.claude->five.pct = 10;
    snapshot.version = 1;
    f.model.applyUsage(snapshot, "live", true, false, true, true);
    // Edition, device, connecting, then Claude's figures and its connection.
    EXPECT_GE(changed.count(), 5);
}

}  // namespace
}  // namespace nuvro::app
