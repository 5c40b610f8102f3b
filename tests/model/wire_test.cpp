/*
 * Pins the wire text byte for byte: JSON lines, plain text commands and the directives that start
 * with "!". The JSON builders run while the Golden table is set up, and one shared test compares
 * each finished line with its literal. Two helpers feed those builders: scopesList makes the text
 * that scopesLine wraps, and localUTCOffset gives the offset that timeLine writes. The offset
 * tests set TZ, which belongs to the whole process, so the zone in force decides their results.
 */
#include "model/wire.h"

#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace nuvro::model {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// These texts put "t" first, whereas the lines in the Golden table have their keys in byte order.
TEST(FixedLines, areTheLiteralTexts) {
    EXPECT_EQ(greetingLine("1.4.2"), R"({"t":"hello","app":"mac-1.4.2"})");
    EXPECT_EQ(greetingLine("0.1"), R"({"t":"hello","app":"mac-0.1"})");
    EXPECT_EQ(kPlainGreeting, R"({"t":"hello","app":"mac"})");
    EXPECT_EQ(kPingLine, R"({"t":"ping"})");
    EXPECT_EQ(kStatRequestLine, R"({"t":"stat"})");
    EXPECT_EQ(kGoodbyeLine, R"({"t":"bye"})");
}

// Quotes and slashes in the version pass through unchanged, but CR and LF are dropped. A version
// that carries "\r\n" and a second message therefore still gives a single line.
TEST(FixedLines, greetingInsertsTheVersionUnescapedButStaysOneLine) {
    EXPECT_EQ(greetingLine(R"(2.0/beta "x")"), R"({"t":"hello","app":"mac-2.0/beta "x""})");
    EXPECT_EQ(greetingLine("1.0\r\n{\"t\":\"bye\"}"),
              R"({"t":"hello","app":"mac-1.0{"t":"bye"}"})");
}

struct LineCase {
    const char* what;
    // Already built by the function under test when the table is set up, so the test body only
    // compares.
    std::string line;
    const char* expected;
};

// Test names show the case, not its bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.what;
}

class SerialisedLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialisedLines, matchByteForByte) {
    EXPECT_EQ(GetParam().line, GetParam().expected) << GetParam().what;
    // A line feed inside a message would split it into two lines.
    EXPECT_EQ(GetParam().line.find('\n'), std::string::npos);
}

// Sets plan, source and observed too, although usage lines carry none of them: if one leaked into
// the output, the expected text would no longer match.
ProviderUsage usageOf(UsageWindow five, UsageWindow week) {
    ProviderUsage u;
    u.five = five;
    u.week = week;
    u.plan = "PRO";
    u.source = "Anthropic live";
    u.observed = 1735690000;
    return u;
}

// Chosen so that the Base64 text holds "+" and "/", which the URL-safe alphabet replaces, and so
// that four bytes need "==" as padding. In the line the slash also appears escaped, as "\/".
const std::uint8_t kPiece[] = {0xFB, 0xFF, 0x00, 0x10};

// Resets are cut toward zero to whole seconds: 1736000000.9 gives 1736000000 and -2.5 gives -2. A
// reset that is NaN or too large for 64 bits loses only its own key, but a NaN percentage turns
// the whole line into "{}". Percentages are not capped, so 104.25 is sent as it is. An absent
// value leaves its key out, while an empty list is still written as "".
INSTANTIATE_TEST_SUITE_P(
    Golden, SerialisedLines,
    ::testing::Values(
        LineCase{"time", timeLine(1735689600.0, 3600),
                 R"({"epoch":1735689600,"t":"time","tz":3600})"},
        LineCase{"time truncates", timeLine(1735689600.99, -18000),
                 R"({"epoch":1735689600,"t":"time","tz":-18000})"},
        LineCase{"time before 1970 truncates toward zero", timeLine(-1.5, 0),
                 R"({"epoch":-1,"t":"time","tz":0})"},
        LineCase{"time NaN", timeLine(kNaN, 0), "{}"},
        LineCase{"usage, all four",
                 usageLine(usageOf({42.0, 1735700000.0}, {17.0, 1736000000.0}), "claude"),
                 R"({"p":"claude","r5":1735700000,"r7":1736000000,"s5":42,"s7":17,"t":"usage"})"},
        LineCase{"usage, week only", usageLine(usageOf({}, {17.0, 1736000000.9}), "openai"),
                 R"({"p":"openai","r7":1736000000,"s7":17,"t":"usage"})"},
        LineCase{"usage, no figures", usageLine(ProviderUsage{}, "claude"),
                 R"({"p":"claude","t":"usage"})"},
        LineCase{"usage, pct without reset", usageLine(usageOf({42.5, {}}, {}), "claude"),
                 R"({"p":"claude","s5":42.5,"t":"usage"})"},
        LineCase{"usage, reset not finite or past 64 bits is left out",
                 usageLine(usageOf({1.0, kNaN}, {2.0, 1e300}), "claude"),
                 R"({"p":"claude","s5":1,"s7":2,"t":"usage"})"},
        LineCase{"usage, pct above 100 and negative reset",
                 usageLine(usageOf({104.25, -2.5}, {}), "claude"),
                 R"({"p":"claude","r5":-2,"s5":104.25,"t":"usage"})"},
        LineCase{"usage, pct NaN cannot be written", usageLine(usageOf({kNaN, {}}, {}), "claude"),
                 "{}"},
        LineCase{"plan", planLine("MAX 20X"), R"({"name":"MAX 20X","p":"claude","t":"plan"})"},
        LineCase{"plan escaped", planLine("A/B \"C\""),
                 R"({"name":"A\/B \"C\"","p":"claude","t":"plan"})"},
        LineCase{
            "scopes", scopesLine("Opus|42.0|1735700000;Sonnet|7.5|1735700000"),
            R"({"list":"Opus|42.0|1735700000;Sonnet|7.5|1735700000","p":"claude","t":"scopes"})"},
        LineCase{"sess", sessLine("aiw"), R"({"list":"aiw","t":"sess"})"},
        LineCase{"sess empty", sessLine(""), R"({"list":"","t":"sess"})"},
        LineCase{"icon data", iconDataLine(Provider::openai, 3840, kPiece),
                 R"({"d":"+\/8AEA==","o":3840,"p":"openai","t":"icon"})"},
        LineCase{"icon data first piece", iconDataLine(Provider::claude, 0, {}),
                 R"({"d":"","o":0,"p":"claude","t":"icon"})"},
        LineCase{"icon clear", iconClearLine(Provider::claude),
                 R"({"clear":1,"p":"claude","t":"icon"})"},
        LineCase{"icon clear openai", iconClearLine(Provider::openai),
                 R"({"clear":1,"p":"openai","t":"icon"})"},
        LineCase{"night on", cfgNightLine(true), R"({"night":1,"t":"cfg"})"},
        LineCase{"night off", cfgNightLine(false), R"({"night":0,"t":"cfg"})"},
        LineCase{"night window", cfgWindowLine(23, 7), R"({"ne":7,"ns":23,"t":"cfg"})"}));

TEST(ScopesList, writesNamePercentAndResetPerLimit) {
    const std::pair<std::vector<ScopedLimit>, const char*> cases[] = {
        {{{"Opus", 42, 1735700000}, {"Sonnet", 7.5, 1735700000}},
         "Opus|42.0|1735700000;Sonnet|7.5|1735700000"},
        {{}, ""},
        {{{"Opus 4.1", 0, 0}}, "Opus 4.1|0.0|0"},
        {{{"A", 100, -1}}, "A|100.0|-1"},
        {{{"A", 0.1 + 0.2, 1}}, "A|0.30000000000000004|1"},
        {{{"A", -0.0, 1}}, "A|0.0|1"},
        {{{"A", 1e21, 1}, {"B", 1.5e-7, 2}}, "A|1.0e+21|1;B|1.5e-7|2"},
        // Separators in a name would shift every later field on the device.
        {{{"Op|us;X", 1, 2}}, "OpusX|1.0|2"},
        // A limit without a usable percentage is left out, not sent as "nan".
        {{{"A", kNaN, 1}, {"B", 2, 3}}, "B|2.0|3"},
    };
    for (const auto& [limits, expected] : cases) {
        EXPECT_EQ(scopesList(limits), expected);
    }
}

TEST(TextCommands, matchTheirLiteralForms) {
    EXPECT_EQ(brightCommand(180), "bright 180");
    EXPECT_EQ(brightCommand(0), "bright 0");
    EXPECT_EQ(brightCommand(-3), "bright -3");
    // The index is clamped to 0 through 2, so anything lower is calm and anything higher dramatic.
    // The two 64-bit extremes would expose arithmetic that overflows before clamping.
    const std::pair<std::int64_t, const char*> personalities[] = {
        {std::numeric_limits<std::int64_t>::min(), "pers calm"},
        {-1, "pers calm"},
        {0, "pers calm"},
        {1, "pers cheeky"},
        {2, "pers dramatic"},
        {3, "pers dramatic"},
        {std::numeric_limits<std::int64_t>::max(), "pers dramatic"},
    };
    for (const auto& [index, line] : personalities) {
        EXPECT_EQ(persCommand(index), line) << index;
    }
    EXPECT_EQ(faceDownCommand(true), "imu facedown on");
    EXPECT_EQ(faceDownCommand(false), "imu facedown off");
    EXPECT_EQ(soundCommand(true), "sound on");
    EXPECT_EQ(soundCommand(false), "sound off");
    for (const char* gesture : {"bounce", "wink", "wiggle", "nod"}) {
        EXPECT_EQ(gestureCommand(gesture), std::string("g ") + gesture);
    }
    EXPECT_EQ(kIconsDirective, "!icons");
    EXPECT_EQ(kResetDirective, "!reset");
}

TEST(TextCommands, gestureNameCannotSmuggleASecondLine) {
    EXPECT_EQ(gestureCommand("wink\nbright 0\r"), "g winkbright 0");
    // The length is given because the name holds a NUL, where a C string would end. Of its six
    // bytes NUL and DEL are dropped, which leaves "wink".
    EXPECT_EQ(gestureCommand(std::string_view("w\0i\x7fnk", 6)), "g wink");
}

// A leading "{" or "!" rules a line out, and so does an empty line. The positive cases come from
// the command builders, so a changed command format is checked here as well.
TEST(IsTextCommand, tellsPlainCommandsFromJSONAndDirectives) {
    const std::pair<std::string, bool> cases[] = {
        {brightCommand(9), true},
        {persCommand(1), true},
        {soundCommand(true), true},
        {faceDownCommand(false), true},
        {gestureCommand("nod"), true},
        {"{}", false},
        {cfgNightLine(true), false},
        {std::string(kPingLine), false},
        {"!icons", false},
        {"!reset", false},
        {"", false},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(isTextCommand(line), expected) << line;
    }
}

TEST(LocalUTCOffset, isEastPositiveAndFollowsDaylightSaving) {
    constexpr double kJanuary = 1735689600;  // 2025-01-01T00:00:00Z
    constexpr double kJuly = 1751328000;     // 2025-07-01T00:00:00Z
    {
        // POSIX zone strings count west as positive, so "CET-1" is one hour east of UTC and the
        // result is +3600. The summer time rules are part of the string, so the test does not
        // depend on an installed zone database.
        testing::ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(localUTCOffset(kJanuary), 3600);
        EXPECT_EQ(localUTCOffset(kJuly), 7200);
        EXPECT_EQ(timeLine(kJanuary, localUTCOffset(kJanuary)),
                  R"({"epoch":1735689600,"t":"time","tz":3600})");
    }
    {
        testing::ScopedEnv zone("TZ", "EST5EDT,M3.2.0,M11.1.0");
        // Five hours west is -5 * 3600 = -18000, and January lies outside this zone's summer time.
        EXPECT_EQ(localUTCOffset(kJanuary), -18000);
    }
    {
        testing::ScopedEnv zone("TZ", "UTC0");
        EXPECT_EQ(localUTCOffset(kJuly), 0);
        // A time that is not a number still gives an offset, 0, instead of failing.
        EXPECT_EQ(localUTCOffset(kNaN), 0);
    }
}

// The offset must follow TZ as it is at each call. A zone read once and kept would still answer 0
// at the second check, where nine hours east, 32400 seconds, is expected.
TEST(LocalUTCOffset, followsAZoneChangeBetweenTwoLines) {
    constexpr double kJuly = 1751328000;
    testing::ScopedEnv zone("TZ", "UTC0");
    EXPECT_EQ(localUTCOffset(kJuly), 0);
    ::setenv("TZ", "JST-9", 1);  // the machine moves to Tokyo; nothing else tells the app
    EXPECT_EQ(localUTCOffset(kJuly), 9 * 3600);
}

}  // namespace
}  // namespace nuvro::model
