// The status report and its three printed forms, the command line's arguments, and the JSON form
// against the schema the README points to.
#include "app/cli/status_report.h"

#include "app/cli/command_line.h"
#include "app/cli/direct_status.h"
#include "app/model/app_model.h"
#include "testing/json_schema_check.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace nuvro::app {
namespace {

using nlohmann::json;

// Builds report inputs by hand, turns them into a `StatusReport` with `buildReport`, and checks
// what the text, Waybar and JSON printers make of it. Small helpers make the providers' figures,
// `appInput` joins them with connections and a device, and the tables add the expected outcome.
// The same fixed time goes into the input and into the printers, because ages and countdowns are
// worked out against it. The JSON form is also read back and held against the schema. The last
// tests cover the connection rules and the parsing of arguments, which need no report.
constexpr double kNow = 1'750'000'000;

// The week's figure stays apart from the 5-hour one, so tests decide which of the two binds simply
// by making it larger. No reading time is set, and therefore such figures show no age.
model::ProviderUsage usage(std::optional<double> five, std::optional<double> week,
                           std::optional<std::string> plan = std::nullopt) {
    model::ProviderUsage u;
    // Filled by position: percentage first, then reset. One hour ahead gives the text "Resets in
    // 1h 00m".
    u.five = {five, kNow + 3600};
    u.week = {week, kNow + 4 * 86400};
    u.plan = std::move(plan);
    return u;
}

// Without a battery value `stat` stays empty, which is a device that answers but has reported no
// status.
model::DeviceInfo plugged(std::optional<double> battery) {
    model::DeviceInfo d;
    d.connected = true;
    d.answering = true;
    d.firmware = "1.2";
    if (battery) {
        // Starts from the default status, so that only the two battery fields differ from it.
        d.stat = model::defaultStat();
        d.stat->hasBattery = true;
        d.stat->pct = *battery;
    }
    return d;
}

// A provider without figures counts as still checking. The source and the two show switches keep
// their defaults; helpers that need others change the returned input.
ReportInput appInput(std::optional<model::ProviderUsage> claude,
                     std::optional<model::ProviderUsage> openai) {
    ReportInput in;
    // Both connections must be set before the figures are moved out below, since they ask whether
    // there are any.
    in.claudeConn = claude ? Connection::connected("Max 20×") : Connection::checking();
    in.openaiConn = openai ? Connection::connected("Plus") : Connection::checking();
    in.claude = std::move(claude);
    in.openai = std::move(openai);
    // The fraction is there on purpose: 80.4 has to be printed as 80%.
    in.device = plugged(80.4);
    in.now = kNow;
    return in;
}

// Claude with a Sonnet limit used up while the week stands at 40 %.
model::ProviderUsage sonnetAtTheLimit() {
    // The session's 20 and the week's 40 are both calm, so a level of "limit" can only come from a
    // model's own limit.
    model::ProviderUsage u = usage(20, 40, "max");
    u.observed = kNow - 30;
    u.five.observed = u.observed;
    u.week.observed = u.observed;
    // Opus is also at 100 % and stands first, but is marked as not active. A choice by percentage
    // or by order alone would name Opus, while the right answer is Sonnet.
    u.scoped = {{.name = "Opus", .pct = 100, .reset = 1'750'300'000, .active = false},
                {.name = "Sonnet", .pct = 100, .reset = 1'750'200'000}};
    return u;
}

// Codex whose only window lasts 43,200 minutes: the sources file it as the long one.
model::ProviderUsage monthOnly() {
    model::ProviderUsage u;
    // 43,200 minutes are 2,592,000 seconds, or 30 days. The report must name the window by this
    // length, "This month" and "mo", although it sits in the `week` field.
    u.week = {.pct = 43, .reset = kNow + 20 * 86400, .length = 2'592'000, .observed = kNow};
    return u;
}

// Figures only Codex's logs had, written down 14 minutes ago.
model::ProviderUsage fromCodexLogs() {
    model::ProviderUsage u = usage(12, 30);
    // The origin and time are set on the windows only. The provider's own source and age in the
    // report have to be derived from them.
    for (auto* window : {&u.five, &u.week}) {
        window->origin = model::Origin::codexLogs;
        window->observed = kNow - 14 * 60;
    }
    return u;
}

// The demo's story, just told: fresh figures that are nobody's account.
model::ProviderUsage fromTheDemo(model::ProviderUsage u) {
    // Marked as read just now, so the demo case expects the sample notice but no "stale" class.
    for (auto* window : {&u.five, &u.week}) {
        window->origin = model::Origin::demo;
        window->observed = kNow;
    }
    return u;
}

// The week's reset passed an hour ago and nothing was read since.
model::ProviderUsage weekResetPassed() {
    model::ProviderUsage u = usage(10, 80);
    // The old 80 % stays in the input on purpose: `buildReport` has to see that the reset is past
    // and stop counting it.
    u.week.reset = kNow - 3600;
    return u;
}

// One row for the test below: an input, and what all three forms must say about it. Name the rows
// with letters and digits only, since the name becomes part of the test's name.
struct FormCase {
    std::string name;
    ReportInput input;
    std::string waybarText;
    std::string level;
    // Empty means that the key must be missing from Waybar's output, not present as null or 0.
    std::optional<int> percentage;
    // Expected only when every provider with figures is stale; one fresh provider beside a stale
    // one keeps the class off.
    bool stale = false;  // the Waybar class says "stale" after the level
    bool demo = false;   // the text and the tooltip say the figures are the demo's samples
};

// GoogleTest finds this by the argument's type and prints the row's name on a failure, in place of
// the raw bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

// Needs no members: each test gets its row from `GetParam`.
class StatusForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(StatusForms, WaybarJsonAndTextAgree) {
    const FormCase& c = GetParam();
    const StatusReport report = buildReport(c.input);

    // Parsing also proves that the output is valid JSON, since a parse error throws and fails the
    // test.
    const json waybar = json::parse(reportWaybar(report, kNow));
    EXPECT_EQ(waybar["text"], c.waybarText);
    // The class is a list even with a single entry, so that "stale" can join the level without
    // replacing it.
    EXPECT_EQ(waybar["class"], c.stale ? json::array({c.level, "stale"}) : json::array({c.level}));
    if (c.percentage) {
        EXPECT_EQ(waybar["percentage"], *c.percentage);
    } else {
        EXPECT_FALSE(waybar.contains("percentage"));
    }
    // The tooltip has a NUVRO line in every case, even in the direct one, where the report has no
    // device.
    EXPECT_NE(waybar["tooltip"].get<std::string>().find("NUVRO "), std::string::npos);

    const std::string line = reportJSON(report);
    // The report has to fit on one line, because it is also read back as a line by
    // `reportFromJSON`.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const json document = json::parse(line);
    // An empty string means that the schema check found nothing to object to.
    EXPECT_EQ(testing::schemaFaults(NUVRO_STATUS_SCHEMA, {line}), "");
    EXPECT_EQ(document["level"], c.level);
    EXPECT_EQ(document["source"], c.input.source == ReportSource::app ? "app" : "direct");
    // A direct reading knows nothing of a device and says null, which differs from a device that
    // is not plugged in.
    EXPECT_EQ(document["device"].is_null(), !c.input.device.has_value());
    EXPECT_EQ(document["claude"]["shown"], c.input.showClaude);
    // Hiding must remove the figures from the data itself and not just from the printed text, as
    // any program can read this form.
    if (!c.input.showClaude) {
        EXPECT_TRUE(document["claude"]["five"]["percent"].is_null()) << "hidden means no figures";
        EXPECT_EQ(document["claude"]["connection"], "off");
    }
    // What a client reads back is what was sent.
    EXPECT_EQ(reportFromJSON(line), report);

    const std::string text = reportText(report, kNow);
    EXPECT_NE(text.find("Claude"), std::string::npos);
    // Checked in both directions: the remark must be there for a direct reading and missing from a
    // report by the app. The demo notice below is treated the same way.
    EXPECT_EQ(text.find("(read directly") != std::string::npos,
              c.input.source == ReportSource::direct);
    const std::string note = "the demo's sample figures, not your accounts";
    EXPECT_EQ(text.find("(" + note + ")\n") != std::string::npos, c.demo) << text;
    // The tooltip is markup, so the apostrophe arrives as `&#39;`; the plain text above keeps it
    // as it is.
    EXPECT_EQ(waybar["tooltip"].get<std::string>().find(
                  "\nDemo: the demo&#39;s sample figures, not your accounts") != std::string::npos,
              c.demo)
        << waybar["tooltip"];
}

// Claude's 60 % is higher than OpenAI's 30 %, so a hidden provider that still took part would show
// in both the text and the percentage.
ReportInput hiddenClaude() {
    ReportInput in = appInput(usage(55, 60), usage(12, 30, "plus"));
    in.showClaude = false;
    return in;
}

// Differs from having no figures yet: there each shown provider gets its own "--", here a single
// "--" stands for everything.
ReportInput bothHidden() {
    ReportInput in = appInput(std::nullopt, std::nullopt);
    in.showClaude = false;
    in.showOpenAI = false;
    return in;
}

// The device is removed, not just marked as unplugged, and OpenAI has a definite reason for having
// no figures instead of "checking".
ReportInput direct() {
    ReportInput in = appInput(usage(42, 17, "max"), std::nullopt);
    in.source = ReportSource::direct;
    in.device.reset();
    in.openaiConn = Connection::notConnected("no Codex sign-in on this computer");
    return in;
}

// The larger percentage binds within a provider: 42 over 17 gives "C 42%", 30 over 12 gives "O 30%
// wk". The larger of those two, 42, is the overall percentage and sets the level. The rows place
// amber at 75, red at 90 and the limit at 100. Above that only the text goes on: 130.5 reads as
// 131%, while the percentage stays at 100. The function at the end takes each test's name from its
// row, so names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusForms,
    ::testing::Values(
        // Text, class and percentage follow the window that binds; the 5-hour one has no tag.
        FormCase{"calm", appInput(usage(42, 17), usage(12, 30)), "C 42% \u00b7 O 30% wk", "calm",
                 42},
        FormCase{"amberAt75", appInput(usage(75, 17), usage(12, 30)), "C 75% \u00b7 O 30% wk",
                 "amber", 75},
        FormCase{"weeklyRed", appInput(usage(10, 90), usage(20, 30)), "C 90% wk \u00b7 O 30% wk",
                 "red", 90},
        FormCase{"limitAt100", appInput(usage(10, 17), usage(100, 30)), "C 17% wk \u00b7 O 100%",
                 "limit", 100},
        FormCase{"overTheLimitStaysInRange", appInput(usage(130.5, 17), std::nullopt),
                 "C 131% \u00b7 O --", "limit", 100},
        FormCase{"modelLimitBinds", appInput(sonnetAtTheLimit(), usage(12, 30)),
                 "C 100% Sonnet \u00b7 O 30% wk", "limit", 100},
        FormCase{"monthLongWindow", appInput(std::nullopt, monthOnly()), "C -- \u00b7 O 43% mo",
                 "calm", 43},
        FormCase{"staleFallback", appInput(std::nullopt, fromCodexLogs()), "C -- \u00b7 O 30% wk",
                 "calm", 30, true},
        // A fresh provider beside a stale one: not everything shown is old.
        FormCase{"oneFreshOneStale", appInput(usage(42, 17), fromCodexLogs()),
                 "C 42% \u00b7 O 30% wk", "calm", 42},
        // The reset that passed takes the week's 80 % with it: the 5-hour 10 % binds.
        FormCase{"weekResetPassed", appInput(weekResetPassed(), std::nullopt), "C 10% \u00b7 O --",
                 "calm", 10},
        FormCase{"hiddenProviderLeftOut", hiddenClaude(), "O 30% wk", "calm", 30},
        FormCase{"noFiguresYet", appInput(std::nullopt, std::nullopt), "C -- \u00b7 O --",
                 "unknown", std::nullopt},
        FormCase{"nothingShown", bothHidden(), "--", "unknown", std::nullopt},
        FormCase{"directHasNoDevice", direct(), "C 42% \u00b7 O --", "calm", 42},
        FormCase{"demoFiguresSaySo",
                 appInput(fromTheDemo(usage(93, 40, "max")), fromTheDemo(usage(20, 52, "plus"))),
                 "C 93% \u00b7 O 52% wk", "red", 93, false, true}),
    [](const auto& info) { return info.param.name; });

// Looks for separate pieces instead of the whole text, because the week's reset wording after
// "Resets " is not pinned here. The spacing inside a piece does count, as it lines up the columns.
TEST(StatusReport, TextSaysPlanWindowsAndDevice) {
    const StatusReport report = buildReport(appInput(usage(42, 17, "max_20x"), std::nullopt));
    const std::string text = reportText(report, kNow);
    for (const std::string& expected :
         {std::string("Claude \u00b7 "), std::string("5-hour  42%  Resets in 1h 00m\n"),
          std::string("week    17%  Resets "), std::string("OpenAI\n  Checking\u2026\n"),
          std::string("NUVRO\n  connected \u00b7 firmware 1.2 \u00b7 battery 80%\n")}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // An empty `DeviceInfo` is a device known to be absent and gets its own line; a report with no
    // device at all is the direct case.
    const StatusReport unplugged = buildReport(ReportInput{.device = model::DeviceInfo{}});
    EXPECT_NE(reportText(unplugged, kNow).find("NUVRO\n  not plugged in\n"), std::string::npos);
}

// Firmware, plan names and connection texts come from outside: printed to a terminal they must
// not drive it (a clipboard write, a screen clear, a new title), and Waybar, which reads its
// strings as Pango markup, must show them as they are.
TEST(StatusReport, OutsideTextNeitherDrivesTheTerminalNorReadsAsMarkup) {
    // A hex escape in a C++ string takes as many hex digits as follow it. The space after `\x07`
    // therefore has to stay if the text is changed to begin with a letter such as b.
    ReportInput in = appInput(usage(42, 17), usage(12, 3, "pro\x1b]0;t\x07 <b>x</b>"));
    // The same text goes in twice, as plan and as connection, since `appInput` would otherwise
    // leave a harmless "Plus" in the connection.
    in.openaiConn = Connection::connected("pro\x1b]0;t\x07 <b>x</b>");
    in.device->firmware = "1.0\x1b]52;c;aGk=\x07\x1b[2J & <i>y</i>";
    const StatusReport report = buildReport(in);

    const std::string text = reportText(report, kNow);
    // No escape or bell character may be left in the text, wherever it came from.
    EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << text;
    EXPECT_NE(text.find("firmware 1.0\\u001b]52;c;aGk=\\u0007\\u001b[2J & <i>y</i>"),
              std::string::npos)
        << text;

    const json waybar = json::parse(reportWaybar(report, kNow));
    for (const char* key : {"text", "tooltip"}) {
        // Checked after parsing. A control character that was escaped only by the JSON writer
        // would turn back into the real one here, so the backslash form has to be part of the
        // string itself.
        const std::string value = waybar[key];
        EXPECT_EQ(value.find_first_of("\x1b\x07<>"), std::string::npos) << key << ": " << value;
    }
    const std::string tooltip = waybar["tooltip"];
    // Both treatments together: control characters made visible first, and `&`, `<` and `>`
    // written as entities.
    EXPECT_NE(
        tooltip.find("firmware 1.0\\u001b]52;c;aGk=\\u0007\\u001b[2J &amp; &lt;i&gt;y&lt;/i&gt;"),
        std::string::npos)
        << tooltip;
    // The connection text takes the same way into the tooltip as the firmware does.
    EXPECT_NE(tooltip.find("\\u001b]0;t\\u0007 &lt;b&gt;"), std::string::npos) << tooltip;
}

// What the new keys say, read where a consumer reads them.
TEST(StatusReport, JsonSaysWhichWindowBindsAndHowOldEachFigureIs) {
    // Each row lists only the keys it is about, so a new key in the report does not disturb the
    // old rows.
    struct Case {
        const char* name;
        ReportInput input;
        std::vector<std::pair<const char*, json>> expected;  // JSON pointer, value
    };
    // Window lengths are in seconds: 18,000 is 5 hours, 604,800 is 7 days. A window that is absent
    // keeps its keys with null values, as `/openai/five` does beside the month. When a reset has
    // passed, its time moves from `resetsAt` to `reset_passed_at` and the percentage becomes 0, so
    // the 5-hour window with its 10 % binds.
    const Case cases[] = {
        {"a model limit used up",
         appInput(sonnetAtTheLimit(), std::nullopt),
         {{"/claude/level", "limit"},
          {"/level", "limit"},
          {"/claude/binding",
           {{"window", "scoped"},
            {"name", "Sonnet"},
            {"percent", 100},
            {"resetsAt", 1'750'200'000}}},
          {"/claude/source", "live"},
          {"/claude/observed_at", kNow - 30},
          {"/claude/scoped/0/name", "Opus"},
          {"/claude/scoped/0/active", false},
          {"/claude/scoped/1/active", true},
          {"/claude/scoped/1/stale", false},
          {"/claude/week/name", "This week"},
          {"/claude/week/length_seconds", 604'800},
          {"/claude/five/name", "5-hour session"},
          {"/claude/five/length_seconds", 18'000}}},
        {"a month-long window",
         appInput(std::nullopt, monthOnly()),
         {{"/openai/week/name", "This month"},
          {"/openai/week/length_seconds", 2'592'000},
          {"/openai/binding/window", "week"},
          {"/openai/binding/name", "This month"},
          {"/openai/five/name", nullptr},
          {"/openai/five/percent", nullptr},
          {"/openai/stale", false}}},
        {"a fallback's figures",
         appInput(std::nullopt, fromCodexLogs()),
         {{"/openai/stale", true},
          {"/openai/source", "codex-logs"},
          {"/openai/observed_at", kNow - 14 * 60},
          {"/openai/five/stale", true},
          {"/openai/five/source", "codex-logs"},
          {"/openai/week/observed_at", kNow - 14 * 60}}},
        {"no figures",
         appInput(std::nullopt, std::nullopt),
         {{"/level", "unknown"},
          {"/claude/level", "unknown"},
          {"/claude/binding", nullptr},
          {"/claude/source", nullptr},
          {"/claude/stale", false},
          {"/claude/scoped", json::array()}}},
        {"a hidden provider",
         hiddenClaude(),
         {{"/claude/level", "unknown"}, {"/claude/binding", nullptr}, {"/openai/level", "calm"}}},
        {"a weekly reset that passed",
         appInput(weekResetPassed(), std::nullopt),
         {{"/claude/week/percent", 0},
          {"/claude/week/resetsAt", nullptr},
          {"/claude/week/reset_passed_at", kNow - 3600},
          {"/claude/binding/window", "five"},
          {"/claude/five/reset_passed_at", nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json document = json::parse(reportJSON(buildReport(c.input)));
        for (const auto& [pointer, value] : c.expected) {
            // The fallback "(missing)" separates an absent key from one that is null: a row that
            // expects `nullptr` fails if the key was left out. Whole numbers and fractions compare
            // by value, so times may be given as doubles.
            EXPECT_EQ(document.value(json::json_pointer(pointer), json("(missing)")), value)
                << pointer;
        }
    }
}

TEST(StatusReport, TextNamesWindowsByLengthAndSaysWhatIsOld) {
    // Live figures, but 181 and 180 minutes old. Both come to 3 whole hours, so the expected "3 h
    // ago" does not depend on which window is used.
    model::ProviderUsage readLongAgo = usage(42, 17);
    readLongAgo.five.observed = kNow - 3 * 3600 - 60;
    readLongAgo.week.observed = kNow - 3 * 3600;
    // The texts are given in parts, so that a clock time, such as the one between "reset at " and
    // ", waiting", can be left open.
    struct Case {
        const char* name;
        ReportInput input;
        std::vector<std::string> text;
        std::vector<std::string> tooltip;  // Waybar's
    };
    // Names are padded to the longest in their group: "Opus" gets four spaces where "Sonnet" gets
    // two, and "week" four where "5-hour" gets two. The tooltip uses a single space and a middle
    // dot instead.
    const Case cases[] = {
        {"model limits under the provider",
         appInput(sonnetAtTheLimit(), std::nullopt),
         {"  Sonnet  100%  Resets ", "  Opus    100%  Resets ", " (does not apply now)\n"},
         {"\nSonnet 100% \u00b7 resets ", " (does not apply now)\n"}},
        {"a month by its name",
         appInput(std::nullopt, monthOnly()),
         {"  This month  43%  Resets "},
         {"\nThis month 43% \u00b7 resets "}},
        {"a fallback's figures",
         appInput(std::nullopt, fromCodexLogs()),
         {"  5-hour  12%  ", "\n  From Codex logs \u00b7 14 min ago\n"},
         {"\nFrom Codex logs \u00b7 14 min ago\n"}},
        {"an old live reading",
         appInput(readLongAgo, std::nullopt),
         {"\n  Last read 3 h ago\n"},
         {"\nLast read 3 h ago\n"}},
        {"a reset that passed",
         appInput(weekResetPassed(), std::nullopt),
         {"  week    0%  reset at ", ", waiting for a new reading\n"},
         {"\nWeek 0% \u00b7 reset at ", ", waiting for a new reading\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text and tooltip come from one report, so they are compared on exactly the same data.
        const StatusReport report = buildReport(c.input);
        const std::string text = reportText(report, kNow);
        const std::string tooltip = json::parse(reportWaybar(report, kNow))["tooltip"];
        for (const auto& part : c.text) {
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        }
        for (const auto& part : c.tooltip) {
            EXPECT_NE(tooltip.find(part), std::string::npos) << part << "\n" << tooltip;
        }
    }
    // Fresh figures say nothing of their age.
    const std::string fresh =
        reportText(buildReport(appInput(sonnetAtTheLimit(), usage(1, 2))), kNow);
    // Claude's figures are 30 seconds old and OpenAI's have no reading time; neither may produce
    // an age.
    EXPECT_EQ(fresh.find(" ago"), std::string::npos) << fresh;
}

TEST(StatusReport, TextFormatFillsItsFieldsAndEscapesTheResult) {
    struct Case {
        // The format as the user would write it, followed by the finished text, already escaped as
        // markup.
        std::string format;
        std::string text;
    };
    // In the first report both providers are bound by a window with a tag, "Sonnet" and "mo". In
    // the second Claude's 5-hour window binds, which has no tag, and OpenAI has no figures.
    const StatusReport report = buildReport(appInput(sonnetAtTheLimit(), monthOnly()));
    const StatusReport session = buildReport(appInput(usage(42, 17), std::nullopt));
    // A field without a figure becomes "--", while the window field of a 5-hour or missing figure
    // becomes empty. Doubled braces give a single one: "{{claude}} }}{{" turns into "{claude} }{".
    // Markup in the format itself is escaped as well, so `<b>` appears as text. An empty format
    // gives an empty text, not the usual one.
    const std::pair<const StatusReport*, Case> cases[] = {
        {&report, {"{claude} \u00b7 {openai}", "100% Sonnet \u00b7 43% mo"}},
        {&report,
         {"{claude_pct}/{claude_window}/{claude_five}/{claude_week}", "100%/Sonnet/20%/40%"}},
        {&report, {"{openai_pct} {openai_window} {openai_five} {openai_week}", "43% mo -- 43%"}},
        {&report, {"{level}", "limit"}},
        {&report, {"{{claude}} }}{{", "{claude} }{"}},
        {&report, {"<b>{claude}</b> & co", "&lt;b&gt;100% Sonnet&lt;/b&gt; &amp; co"}},
        {&report, {"", ""}},
        {&session, {"[{claude}] [{claude_window}]", "[42%] []"}},
        {&session, {"{openai} {openai_pct} [{openai_window}] {level}", "-- -- [] calm"}},
    };
    for (const auto& [from, c] : cases) {
        // The check and the filling must agree: a format that can be filled may not be reported as
        // wrong.
        EXPECT_EQ(textFormatError(c.format), std::nullopt) << c.format;
        EXPECT_EQ(json::parse(reportWaybar(*from, kNow, c.format))["text"], c.text) << c.format;
    }
    // Each error names what is wrong.
    for (const auto& [format, named] : std::vector<std::pair<std::string, std::string>>{
             {"{claud}", "{claud}"},
             {"{level} {CLAUDE}", "{CLAUDE}"},
             {"{}", "{}"},
             {"C {claude", "\"{claude\" is not closed"},
             {"C {claude} }", "a } without its {"},
         }) {
        const auto error = textFormatError(format);
        // Stops here when there is no error, because the next line reads it. Field names are
        // case-sensitive, so "{CLAUDE}" has to be refused.
        ASSERT_TRUE(error) << format;
        EXPECT_NE(error->find(named), std::string::npos) << *error;
    }
}

// Tests the checker itself. If it accepted everything, the comparison with the schema in the other
// tests would prove nothing.
TEST(StatusReport, TheSchemaCheckFindsWhatTheSchemaDoesNotDescribe) {
    const json good = json::parse(reportJSON(buildReport(appInput(usage(42, 17), usage(12, 3)))));
    struct Case {
        // Makes exactly one change to a good report, so a fault that is found can only come from
        // that change.
        const char* name;
        std::function<void(json&)> edit;
    };
    const Case cases[] = {
        {"a key the schema does not name", [](json& d) { d["claude"]["extra"] = 1; }},
        {"a key the schema requires", [](json& d) { d.erase("source"); }},
        {"a figure that is not a number", [](json& d) { d["openai"]["five"]["percent"] = "12"; }},
        {"a level it does not know", [](json& d) { d["level"] = "orange"; }},
        {"another schema number", [](json& d) { d["schema"] = 1; }},
        {"a source it does not know", [](json& d) { d["claude"]["five"]["source"] = "cache"; }},
        {"a model limit without its name",
         [](json& d) {
             // The number of braces matters to the JSON library: these make a list with one object
             // in it, and one pair fewer would make just the object.
             d["claude"]["scoped"] = {{{"percent", 1}}};
         }},
    };
    // The unchanged report has to pass first; otherwise the faults found below could have been
    // there all along.
    EXPECT_EQ(testing::schemaFaults(NUVRO_STATUS_SCHEMA, {good.dump()}), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each row, so the changes do not add up.
        json bad = good;
        c.edit(bad);
        EXPECT_NE(testing::schemaFaults(NUVRO_STATUS_SCHEMA, {bad.dump()}), "");
    }
}

TEST(StatusReport, LinesThatAreNotAReportOfThisSchemaAreRefused) {
    const std::string good = reportJSON(buildReport(appInput(usage(1, 2), std::nullopt)));
    json other = json::parse(good);
    // Everything else in this line is right, so only the schema number can be the reason for
    // refusing it. This works as long as the report's own number is not 1.
    other["schema"] = 1;
    json noSource = json::parse(good);
    noSource.erase("source");
    for (const std::string& line :
         {std::string(), std::string("ok"), std::string("[1]"), other.dump(), noSource.dump(),
          std::string(300, '[') + std::string(300, ']')}) {
        // The last line has 300 brackets inside each other: valid JSON, but still no report, and
        // reading it has to end in an empty result like the others. Only 40 characters go into the
        // message, to keep it readable.
        EXPECT_EQ(reportFromJSON(line), std::nullopt) << line.substr(0, 40);
    }
    // The line the altered ones were made from is accepted, so they were refused for their
    // changes.
    EXPECT_TRUE(reportFromJSON(good));
}

// Goes through the rules in order of strength. A provider that is switched off is off, whatever
// figures there are. Otherwise figures decide between connected or partial on one side and not
// connected on the other.
TEST(StatusReport, ConnectionsFollowTheModelsRules) {
    const auto figures = usage(1, 2, "pro");
    EXPECT_EQ(claudeConnection(false, true, figures, "live"), Connection::off());
    EXPECT_EQ(claudeConnection(true, true, figures, "live"), Connection::connected("Pro"));
    // The same figures as above, but the last reading failed: they are kept and shown as partial,
    // with the reason. Without figures the same reason means not connected.
    EXPECT_EQ(claudeConnection(true, false, figures, "offline"), Connection::partial("offline"));
    EXPECT_EQ(claudeConnection(true, false, std::nullopt, "offline"),
              Connection::notConnected("offline"));
    // Signed in but without figures is a wait, and has other words than the missing sign-in below,
    // because the user has nothing to do.
    EXPECT_EQ(openaiConnection(true, true, std::nullopt),
              Connection::notConnected("waiting for the first figures"));
    EXPECT_EQ(openaiConnection(true, false, std::nullopt),
              Connection::notConnected(std::string(kNoCodexSignIn)));
    // What the user must do comes first, unless figures come anyway (from Codex's logs).
    EXPECT_EQ(openaiConnection(true, true, std::nullopt, "sign in again"),
              Connection::notConnected("sign in again"));
    // The figures win over the request to sign in again, and the plan "pro" is shown as "Pro".
    EXPECT_EQ(openaiConnection(true, true, figures, "sign in again"), Connection::connected("Pro"));
}

TEST(CommandLine, ArgumentsMakeARequestOrAnError) {
    using Command = CommandRequest::Command;
    // An empty request stands for arguments that must be refused; the wording of the error is left
    // open.
    struct Case {
        std::vector<std::string> args;
        std::optional<CommandRequest> request;  // none: an error
    };
    // Plain "status" equals a default request. Asking twice for the same format is fine, asking
    // for two different ones is not. A text format is accepted only with Waybar, and also when it
    // comes before the format, so this can be judged only after all arguments are read. Its fields
    // are checked here too: "{nope}" is refused. An option without its value is an error, and
    // "refresh" takes no options.
    for (const Case& c : std::vector<Case>{
             {{"status"}, CommandRequest{}},
             {{"status", "--json"}, CommandRequest{.format = ReportFormat::json}},
             {{"status", "--format", "waybar", "--watch"},
              CommandRequest{.format = ReportFormat::waybar, .watch = true}},
             {{"status", "--format=json", "--json"}, CommandRequest{.format = ReportFormat::json}},
             {{"refresh"}, CommandRequest{.command = Command::refresh}},
             {{"status", "--format", "waybar", "--text-format", "{claude}"},
              CommandRequest{.format = ReportFormat::waybar, .textFormat = "{claude}"}},
             {{"status", "--text-format={level}", "--format=waybar"},
              CommandRequest{.format = ReportFormat::waybar, .textFormat = "{level}"}},
             {{"status", "--text-format", "{claude}"}, std::nullopt},
             {{"status", "--json", "--text-format", "{claude}"}, std::nullopt},
             {{"status", "--format", "waybar", "--text-format", "{nope}"}, std::nullopt},
             {{"status", "--format", "waybar", "--text-format"}, std::nullopt},
             {{"status", "--json", "--format", "waybar"}, std::nullopt},
             {{"status", "--format"}, std::nullopt},
             {{"status", "--format", "yaml"}, std::nullopt},
             {{"status", "--headless"}, std::nullopt},
             {{"refresh", "--json"}, std::nullopt},
             {{"--headless"}, std::nullopt},
         }) {
        const auto parsed = parseCommand(c.args);
        if (c.request) {
            // The error text is read only when the check fails. That matters, because
            // `std::get<std::string>` would throw while the variant holds a request.
            ASSERT_TRUE(std::holds_alternative<CommandRequest>(parsed))
                << c.args.back() << ": " << std::get<std::string>(parsed);
            // Compares the whole request, so an option that also changed another field would be
            // noticed.
            EXPECT_EQ(std::get<CommandRequest>(parsed), *c.request) << c.args.back();
        } else {
            EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << c.args.back();
        }
    }
}

}  // namespace
}  // namespace nuvro::app
