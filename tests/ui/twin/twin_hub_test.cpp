/*
 * Checks what a TwinHub runs in its pages and what it accepts from them, with recording pages in
 * place of a web view and vectors in place of the device line and the log. Pushes of usage, device
 * state, colours and gestures have to arrive as exact script strings. Messages given to `receive`
 * end as a replay, a line to the device, a log entry or nothing. The hub keeps the look and the
 * last lines between pages, so several tests push state first and then send a ready message to
 * read that state back from the replay.
 */
#include "ui/twin/twin_hub.h"

#include <QObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvro::ui {
namespace {

using app::CaseColor;
using app::Edition;

/// A page that records what the hub asks of it.
class RecordingPage final : public TwinPage {
public:
    void load(const std::string& url) override { loads.push_back(url); }
    void run(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> loads;
    std::vector<std::string> scripts;
};

/// `script` as the hub runs it in every page.
std::string guarded(const std::string& script) {
    // The `&&` skips the script in a page that has not set up `window.twin` yet, instead of
    // raising an error there.
    return "window.twin && (" + script + ")";
}

// Wires a hub to plain vectors. `made` shares ownership of each page, so a page lives on after a
// test drops its own pointer until its entry is removed too. The hub is declared last and so
// destroyed first, while the members its callbacks use still exist.
struct HubFixture {
    std::vector<std::string> sent;
    std::vector<std::string> log;
    bool answering = false;
    QObject host;
    std::vector<std::shared_ptr<RecordingPage>> made;
    TwinHub hub{[this](QObject&) {
                    made.push_back(std::make_shared<RecordingPage>());
                    return made.back();
                },
                {.send = [this](std::string line) { sent.push_back(std::move(line)); },
                 .answering = [this] { return answering; },
                 .log = [this](const std::string& line) { log.push_back(line); }}};

    // The static cast holds because the fixture's maker creates nothing but RecordingPages.
    std::shared_ptr<RecordingPage> page(const TwinOptions& options = kPopoverTwin) {
        auto made = hub.makeView(options, host);
        return std::static_pointer_cast<RecordingPage>(made);
    }
};

// The two reset times are fixed, and come back as `r5` and `r7` in the usage lines, written as
// whole numbers.
model::ProviderUsage usage(double five, double week) {
    model::ProviderUsage u;
    u.five = {five, 1'765'900'000.0};
    u.week = {week, 1'766'400'000.0};
    return u;
}

// `answering` follows `connected`, so `device(false, stat)` is an unplugged device whose last
// status is still known.
model::DeviceInfo device(bool connected, std::optional<model::DeviceStat> stat) {
    model::DeviceInfo d;
    d.connected = connected;
    d.answering = connected;
    d.stat = std::move(stat);
    return d;
}

TEST(TwinTexts, URLCarriesTheLookAndOptionsInOrder) {
    // An empty look stands for the nuvro edition with a terracotta front and a graphite back. The
    // strings are compared whole, so the order of the parameters and the number format count too:
    // a zoom of one is written `1.0`, not `1`.
    EXPECT_EQ(twinURL({}, kPopoverTwin),
              "nuvro://app/twin.html?edition=nuvro&front=terracotta&back=graphite&zoom=1.06"
              "&amp=0.38&base=-0.3&shadow=1");
    EXPECT_EQ(twinURL({Edition::vintle, CaseColor::ember, std::nullopt}, kDefaultTwin),
              "nuvro://app/twin.html?edition=vintle&front=ember&back=ember&zoom=1.0&amp=0.42"
              "&base=-0.32&shadow=1")
        << "a back that matches is the front colour";
    EXPECT_EQ(
        twinURL({Edition::plumo, CaseColor::graphite, CaseColor::terracotta}, kDevicePageTwin),
        "nuvro://app/twin.html?edition=plumo&front=graphite&back=terracotta&zoom=1.0"
        "&amp=0.45&base=-0.3&shadow=0");
}

TEST(TwinTexts, ScriptStringsCannotEndTheCall) {
    struct Case {
        std::string text;
        std::string literal;
    };
    // Quotes, backslashes and newlines are escaped, and valid UTF-8 passes through unchanged. The
    // byte FF cannot occur in UTF-8, and one such byte turns the whole text into an empty literal
    // rather than a partly repaired one.
    const Case cases[] = {
        {"wink", "\"wink\""},
        {"a\"); evil(\"", R"("a\"); evil(\"")"},
        {"back\\slash\nline", R"("back\\slash\nline")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad \xFF byte", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsString(c.text), c.literal) << c.text;
    }
}

TEST(TwinHub, FirstReadyReplaysOnlyThePowerCall) {
    HubFixture f;
    auto page = f.page();
    // Making the view loads its URL at once, but no script runs until the page says it is ready.
    ASSERT_EQ(page->loads.size(), 1U);
    EXPECT_TRUE(page->scripts.empty());
    f.hub.receive(*page, R"({"type":"ready"})");
    ASSERT_EQ(page->scripts.size(), 1U);
    EXPECT_EQ(page->scripts[0],
              "window.twin && (function(){twin.power(false, 0.0, false, true);})()");
}

TEST(TwinHub, UsageLinesArePushedOnlyWhenTheyChangeAndReplayedOnReady) {
    HubFixture f;
    auto page = f.page();
    model::UsageSnapshot snapshot;
    snapshot.claude = usage(42.5, 12);
    snapshot.claude->plan = "Max";
    snapshot.openai = usage(10, 20);
    snapshot.sessions = "wt";
    snapshot.version = 1;
    f.hub.pushUsage(snapshot);
    // Each line is JSON inside a script string, hence the escaped quotes. Keys are in alphabetical
    // order, and 12 is written without a fraction while 42.5 keeps its own. Both usage lines come
    // first, then the plan, then the sessions.
    const std::vector<std::string> first = {
        guarded(R"(twin.line("{\"p\":\"claude\",\"r5\":1765900000,\"r7\":1766400000,)"
                R"(\"s5\":42.5,\"s7\":12,\"t\":\"usage\"}"))"),
        guarded(R"(twin.line("{\"p\":\"openai\",\"r5\":1765900000,\"r7\":1766400000,)"
                R"(\"s5\":10,\"s7\":20,\"t\":\"usage\"}"))"),
        guarded(R"(twin.line("{\"name\":\"Max\",\"p\":\"claude\",\"t\":\"plan\"}"))"),
        guarded(R"(twin.line("{\"list\":\"wt\",\"t\":\"sess\"}"))"),
    };
    EXPECT_EQ(page->scripts, first);

    // Only the version number differs, which shows that the content of the lines decides, not the
    // version.
    snapshot.version = 2;
    f.hub.pushUsage(snapshot);
    EXPECT_EQ(page->scripts.size(), 4U) << "an identical snapshot pushes nothing";

    snapshot.version = 3;
    // Five-hour use goes from 10 to 11, so one line differs from what was last sent and the count
    // goes from 4 to 5.
    snapshot.openai = usage(11, 20);
    f.hub.pushUsage(snapshot);
    ASSERT_EQ(page->scripts.size(), 5U) << "only the changed OpenAI line";
    EXPECT_NE(page->scripts.back().find(R"(\"p\":\"openai\")"), std::string::npos);
    EXPECT_NE(page->scripts.back().find(R"(\"s5\":11)"), std::string::npos);

    // Claude switched off: its last line stays for pages made later.
    snapshot.claude.reset();
    f.hub.pushUsage(snapshot);
    EXPECT_EQ(page->scripts.size(), 5U);
    auto later = f.page();
    f.hub.receive(*later, R"({"type":"ready"})");
    // The whole replay is one script holding the latest of each line: Claude's from before it was
    // switched off, and OpenAI's with 11 rather than 10.
    ASSERT_EQ(later->scripts.size(), 1U);
    const std::string& replay = later->scripts[0];
    EXPECT_NE(replay.find(R"(\"p\":\"claude\")"), std::string::npos);
    EXPECT_NE(replay.find(R"(\"s5\":11)"), std::string::npos);
    EXPECT_NE(replay.find(R"(\"t\":\"plan\")"), std::string::npos);
    EXPECT_NE(replay.find(R"(\"t\":\"sess\")"), std::string::npos);
    EXPECT_EQ(replay.find("scopes"), std::string::npos);
}

TEST(TwinHub, DevicePushesPowerEveryTimeAndTheMoodOnlyWhenItChanges) {
    HubFixture f;
    auto page = f.page();
    f.hub.pushDevice(device(true, std::nullopt));
    EXPECT_TRUE(page->scripts.empty()) << "no status: not even the power call";

    model::DeviceStat stat;
    stat.hasBattery = true;
    stat.pct = 81;
    stat.charging = true;
    stat.usb = true;
    stat.mood = "happy";
    f.hub.pushDevice(device(true, stat));
    // Power comes before the mood, and the charge of 81 is written as `81.0`.
    EXPECT_EQ(page->scripts,
              (std::vector<std::string>{guarded("twin.power(true, 81.0, true, true)"),
                                        guarded(R"(twin.line("mood happy"))")}));

    f.hub.pushDevice(device(true, stat));
    EXPECT_EQ(page->scripts.size(), 3U) << "power again, the same mood not";

    // Unplugged: the status stays, the mood falls back to "auto".
    f.hub.pushDevice(device(false, stat));
    // Three scripts so far, plus power and mood, make five. The power call is the same as before
    // although the device is now disconnected, so it follows the status and not the connection.
    ASSERT_EQ(page->scripts.size(), 5U);
    EXPECT_EQ(page->scripts[3], guarded("twin.power(true, 81.0, true, true)"));
    EXPECT_EQ(page->scripts[4], guarded(R"(twin.line("mood auto"))"));

    f.hub.receive(*page, R"({"type":"ready"})");
    EXPECT_EQ(page->scripts.back(),
              "window.twin && (function(){twin.power(true, 81.0, true, true);})()")
        << "a last mood of auto is never replayed";

    stat.mood = "sleeping";
    f.hub.pushDevice(device(true, stat));
    f.hub.receive(*page, R"({"type":"ready"})");
    EXPECT_EQ(page->scripts.back(),
              "window.twin && (function(){twin.power(true, 81.0, true, true);"
              R"(twin.line("mood sleeping");})())");
}

TEST(TwinHub, ColoursAndGesturesReachEveryLivePage) {
    HubFixture f;
    auto popover = f.page(kPopoverTwin);
    auto devicePage = f.page(kDevicePageTwin);
    f.hub.applyColors(CaseColor::ember, std::nullopt);
    f.hub.playGesture("nod");
    // No back colour was given, so the front colour appears twice in the look call.
    const std::vector<std::string> expected = {guarded(R"(twin.look("ember", "ember"))"),
                                               guarded(R"(twin.gesture("nod"))")};
    EXPECT_EQ(popover->scripts, expected);
    EXPECT_EQ(devicePage->scripts, expected);

    // The test holds this page twice, here and as the last entry of `made`, and both must go
    // before the page can be destroyed.
    devicePage.reset();
    f.made.pop_back();
    f.hub.playGesture("wink");
    EXPECT_EQ(popover->scripts.back(), guarded(R"(twin.gesture("wink"))"))
        << "a page that is gone is skipped";
}

TEST(TwinHub, EditionChangeReloadsEveryPageWithItsOwnOptions) {
    HubFixture f;
    f.hub.setLook({Edition::nuvro, CaseColor::graphite, CaseColor::ember});
    auto popover = f.page(kPopoverTwin);
    auto devicePage = f.page(kDevicePageTwin);
    f.hub.applyEdition(Edition::plumo);
    // Entry 0 is the load from making the page and entry 1 the reload. The edition is replaced
    // while both colours are kept.
    ASSERT_EQ(popover->loads.size(), 2U);
    ASSERT_EQ(devicePage->loads.size(), 2U);
    EXPECT_EQ(popover->loads[1],
              twinURL({Edition::plumo, CaseColor::graphite, CaseColor::ember}, kPopoverTwin));
    EXPECT_EQ(devicePage->loads[1],
              twinURL({Edition::plumo, CaseColor::graphite, CaseColor::ember}, kDevicePageTwin));
    // A page made afterwards starts from the new look, colours included.
    f.hub.applyColors(CaseColor::terracotta, std::nullopt);
    // Passing no back colour also clears the earlier ember back, so the new page gets terracotta
    // on both sides.
    auto welcome = f.page(kWelcomeTwin);
    EXPECT_EQ(welcome->loads[0],
              "nuvro://app/twin.html?edition=plumo&front=terracotta&back=terracotta&zoom=0.9"
              "&amp=0.5&base=-0.28&shadow=1");
}

TEST(TwinHub, TapsBecomeGestureLinesOnlyWhileTheDeviceAnswers) {
    struct Case {
        const char* message;
        bool answering;
        std::vector<std::string> sent;
    };
    // A gesture has to be a string, and these rows show an empty one, a capital letter and a
    // newline being refused. A refused tap is dropped silently: nothing is sent and nothing is
    // logged.
    const Case cases[] = {
        {R"({"type":"tap","gesture":"wink"})", true, {"g wink"}},
        {R"({"type":"tap","gesture":"wink"})", false, {}},
        {R"({"type":"tap"})", true, {}},
        {R"({"type":"tap","gesture":7})", true, {}},
        // A page may never reach another command or a second line.
        {R"({"type":"tap","gesture":"wink\n!reset"})", true, {}},
        {R"({"type":"tap","gesture":"Wink"})", true, {}},
        {R"({"type":"tap","gesture":""})", true, {}},
    };
    for (const auto& c : cases) {
        HubFixture f;
        f.answering = c.answering;
        auto page = f.page();
        f.hub.receive(*page, c.message);
        EXPECT_EQ(f.sent, c.sent) << c.message;
        EXPECT_TRUE(f.log.empty()) << c.message;
    }
}

TEST(TwinHub, ErrorsAreLoggedAndEverythingMalformedIsIgnored) {
    HubFixture f;
    auto page = f.page();
    f.hub.receive(*page, R"({"type":"error"})");
    f.hub.receive(*page, R"({"type":"error","message":"WebGL is off\nforged line"})");
    auto another = f.page();
    f.hub.receive(*another, R"({"type":"error","message":"WebGL is off\nforged line"})");
    // Three messages leave two entries. An error without text is logged as `?`, and a newline is
    // written out as an escape, so one error cannot look like two log lines.
    EXPECT_EQ(f.log,
              (std::vector<std::string>{"3D NUVRO: ?", "3D NUVRO: WebGL is off\\u000aforged line"}))
        << "each error once, whichever page says it";

    // `deep` opens 100,000 nested arrays. `huge` is a well-formed error whose text alone fills the
    // limit, so the JSON around it takes it over; without the length check it would add a third
    // log entry.
    const std::string deep(100'000, '[');
    const std::string huge =
        R"({"type":"error","message":")" + std::string(TwinHub::kMaxMessageBytes, 'x') + "\"}";
    for (const std::string& junk :
         {std::string("not json"), std::string("[1,2]"), std::string(R"({"type":3})"),
          std::string(R"({"kind":"ready"})"), std::string(R"({"type":"reload"})"), deep, huge}) {
        f.hub.receive(*page, junk);
    }
    EXPECT_EQ(f.log.size(), 2U);
    EXPECT_TRUE(page->scripts.empty());
    EXPECT_TRUE(f.sent.empty());
}

TEST(TwinHub, NoMakerMeansNoPages) {
    TwinHub hub(nullptr);
    QObject host;
    // Without a maker the result is null, so callers have to check it before use.
    EXPECT_EQ(hub.makeView(kPopoverTwin, host), nullptr);
    hub.playGesture("nod");  // nothing to reach, nothing breaks
}

}  // namespace
}  // namespace nuvro::ui
