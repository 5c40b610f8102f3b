/*
 * Checks how received bytes become lines, how a line becomes an event and how its text is put in a
 * log message. A LineFramer keeps the unfinished line between calls to feed, so the order of feeds
 * within a test matters, and each test starts with a fresh framer. Finished lines come back
 * decoded and trimmed, and classifyLine then sorts a line into pong, status, hello, ignored JSON
 * or plain text. The log functions take the text of a line directly, without a framer.
 */
#include "model/receive.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvro::model {
namespace {

using Lines = std::vector<std::string>;

// Bytes wait until a line feed arrives. The "st" after the first line feed leaves pending() at 2,
// and "ill\n" completes it to "still" and empties the buffer.
TEST(LineFramer, joinsALineSplitAcrossFeeds) {
    LineFramer framer;
    EXPECT_EQ(framer.feed(R"({"t":"po)"), Lines{});
    EXPECT_EQ(framer.feed(""), Lines{});
    EXPECT_EQ(framer.feed("ng\"}\nst"), Lines{R"({"t":"pong"})"});
    EXPECT_EQ(framer.pending(), 2u);
    EXPECT_EQ(framer.feed("ill\n"), Lines{"still"});
    EXPECT_EQ(framer.pending(), 0u);
}

// Blank lines vanish instead of coming back as empty strings, while the space inside "b c" stays.
TEST(LineFramer, trimsLineBreaksAndSpacesAndDropsEmptyLines) {
    LineFramer framer;
    EXPECT_EQ(framer.feed("  {\"t\":\"pong\"}\r\n"), Lines{R"({"t":"pong"})"});
    EXPECT_EQ(framer.feed("a\n\n \t \r\n\r\nb c\n"), (Lines{"a", "b c"}));
}

struct DecodeCase {
    const char* what;
    std::string bytes;  // one line, without its line feed
    std::string line;   // what the framer returns; empty for none
};

// Test names show the case, not its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.what;
}

class LineDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LineDecoding, decodesAndTrimsEachLine) {
    LineFramer framer;
    // An empty expectation means no line at all, not one empty line, because the framer drops
    // lines that trim to nothing.
    const Lines expected = GetParam().line.empty() ? Lines{} : Lines{GetParam().line};
    EXPECT_EQ(framer.feed(GetParam().bytes + "\n"), expected) << GetParam().what;
}

// A broken sequence gives one U+FFFD for the part that was still a valid start: E2 82 gives one,
// but F0 80 80 fails at its second byte, so each of the three bytes gives its own. Trimming goes
// by characters, not bytes: C2 85 is the line break U+0085 and goes, while U+FFFD stays. The split
// literals keep a hex escape from swallowing the "b" that follows it.
INSTANTIATE_TEST_SUITE_P(
    Table, LineDecoding,
    ::testing::Values(
        DecodeCase{"stray byte",
                   "a\xFF"
                   "b",
                   "a\uFFFD"
                   "b"},
        DecodeCase{"truncated sequence is one replacement", "\xE2\x82x", "\uFFFDx"},
        DecodeCase{"bad second byte of a four-byte lead", "\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"overlong", "\xC0\xAF", "\uFFFD\uFFFD"},
        DecodeCase{"past U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"truncated at the end of the line", "ok\xF0\x9F\x98", "ok\uFFFD"},
        DecodeCase{"valid multi-byte text", "\u00E9\u20AC\U0001F600", "\u00E9\u20AC\U0001F600"},
        DecodeCase{"Unicode spaces and line breaks trimmed",
                   "\u00A0\u2028\u3000 x\u2009y \xC2\x85\u2029\u202F\x0B\x0C", "x\u2009y"},
        DecodeCase{"only Unicode white space", "\u00A0\u1680\u2000\u205F", ""},
        DecodeCase{"zero-width space is not white space", "\u200Bx", "\u200Bx"},
        DecodeCase{"replacement is not trimmed", " \xFF ", "\uFFFD"},
        DecodeCase{"inner carriage return kept", "a\rb\r", "a\rb"}));

// The 9000 bytes are over the limit and are discarded at once. The framer does not skip ahead to
// the next line feed, so whatever follows the discard, here "tail", comes out as a line of its
// own.
TEST(LineFramer, dropsARunawayLineAndEndsTheNextLineAfterTheDiscard) {
    LineFramer framer;
    EXPECT_EQ(framer.feed(std::string(9000, 'z')), Lines{});
    EXPECT_EQ(framer.pending(), 0u);
    EXPECT_EQ(framer.feed("tail\n"), Lines{"tail"});
}

TEST(LineFramer, keepsUpTo8192PendingBytes) {
    LineFramer framer;
    // The finished "ok" line does not count towards the limit; only the 8192 bytes after its line
    // feed do, and they just fit.
    EXPECT_EQ(framer.feed("ok\n" + std::string(8192, 'a')), Lines{"ok"});
    EXPECT_EQ(framer.pending(), 8192u);
    EXPECT_EQ(framer.feed("\n"), Lines{std::string(8192, 'a')});

    // The limit also holds across feeds: 8192 bytes are kept, and one more drops them all, itself
    // included, so "c" later stands alone.
    EXPECT_EQ(framer.feed(std::string(8192, 'b')), Lines{});
    EXPECT_EQ(framer.feed("b"), Lines{});
    EXPECT_EQ(framer.pending(), 0u);
    EXPECT_EQ(framer.feed("c\n"), Lines{"c"});
}

// The feed is 9008 bytes long, yet its two finished lines survive. Checking the size before
// splitting would lose them along with the 9000 bytes that have no line feed.
TEST(LineFramer, takesCompleteLinesBeforeJudgingTheRemainder) {
    LineFramer framer;
    const Lines lines = framer.feed("one\ntwo\n" + std::string(9000, 'x'));
    EXPECT_EQ(lines, (Lines{"one", "two"}));
    EXPECT_EQ(framer.pending(), 0u);
}

struct ClassifyCase {
    const char* line;
    // Compared as a whole, so a case fails on a wrong kind of event as well as on a wrong field
    // inside the right kind.
    DeviceEvent event;
};

void PrintTo(const ClassifyCase& c, std::ostream* os) {
    *os << c.line;
}

class ClassifyLine : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyLine, tellsWhatALineMeans) {
    EXPECT_EQ(classifyLine(GetParam().line), GetParam().event) << GetParam().line;
}

// Anything that is not one complete JSON object stays text, unchanged, including arrays, numbers
// and quoted strings. An object is ignored when its "t" is missing, not a string or unknown, and
// case matters, so "PONG" is not a pong. In a hello, a field of the wrong type is treated as
// absent and does not spoil the event: "fw" of 12 gives no version. "bat" holds for true, 1 and
// 0.5, but not for 0, -0.0, null or "yes".
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyLine,
    ::testing::Values(
        ClassifyCase{R"({"t":"pong"})", PongEvent{}},
        ClassifyCase{R"({"t":"pong","extra":[1,2]})", PongEvent{}},
        ClassifyCase{"{t:pong}", TextLine{"{t:pong}"}},
        ClassifyCase{R"({"t":"pong"} x)", TextLine{R"({"t":"pong"} x)"}},
        ClassifyCase{R"({"t":"pong")", TextLine{R"({"t":"pong")"}},
        ClassifyCase{R"([{"t":"pong"}])", TextLine{R"([{"t":"pong"}])"}},
        ClassifyCase{R"("{\"t\":\"pong\"}")", TextLine{R"("{\"t\":\"pong\"}")"}},
        ClassifyCase{"42", TextLine{"42"}}, ClassifyCase{"battery low", TextLine{"battery low"}},
        ClassifyCase{R"({"t":5})", IgnoredJSON{}}, ClassifyCase{R"({"t":null})", IgnoredJSON{}},
        ClassifyCase{"{}", IgnoredJSON{}}, ClassifyCase{R"({"x":"pong"})", IgnoredJSON{}},
        ClassifyCase{R"({"t":"ping"})", IgnoredJSON{}},
        ClassifyCase{R"({"t":"PONG"})", IgnoredJSON{}},
        ClassifyCase{R"({"t":"st","bright":180})",
                     StatusEvent{nlohmann::json{{"t", "st"}, {"bright", 180}}, false}},
        ClassifyCase{
            R"({"t":"st2","fdown":1,"board":"C3"})",
            StatusEvent{nlohmann::json{{"t", "st2"}, {"fdown", 1}, {"board", "C3"}}, true}},
        ClassifyCase{R"({"t":"hi","fw":"1.2.0","bat":1,"icons":"10"})",
                     HelloEvent{"1.2.0", true, "10"}},
        ClassifyCase{R"({"t":"hi"})", HelloEvent{std::nullopt, false, std::nullopt}},
        ClassifyCase{R"({"t":"hi","bat":true})", HelloEvent{std::nullopt, true, std::nullopt}},
        ClassifyCase{R"({"t":"hi","bat":false})", HelloEvent{std::nullopt, false, std::nullopt}},
        ClassifyCase{R"({"t":"hi","bat":"yes"})", HelloEvent{std::nullopt, false, std::nullopt}},
        ClassifyCase{R"({"t":"hi","bat":0})", HelloEvent{std::nullopt, false, std::nullopt}},
        ClassifyCase{R"({"t":"hi","bat":-0.0})", HelloEvent{std::nullopt, false, std::nullopt}},
        ClassifyCase{R"({"t":"hi","bat":0.5})", HelloEvent{std::nullopt, true, std::nullopt}},
        ClassifyCase{R"({"t":"hi","bat":null,"fw":12})",
                     HelloEvent{std::nullopt, false, std::nullopt}},
        ClassifyCase{R"({"t":"hi","icons":"1"})", HelloEvent{std::nullopt, false, std::nullopt}},
        ClassifyCase{R"({"t":"hi","icons":"101"})", HelloEvent{std::nullopt, false, std::nullopt}},
        ClassifyCase{R"({"t":"hi","icons":11})", HelloEvent{std::nullopt, false, std::nullopt}},
        // Two user-perceived characters, whatever their byte length; each one that is neither
        // "0" nor "1" is an unknown state.
        ClassifyCase{"{\"t\":\"hi\",\"icons\":\"e\u0301\u00E9\"}",
                     HelloEvent{std::nullopt, false, "??"}},
        ClassifyCase{"{\"t\":\"hi\",\"icons\":\"\u00E90\"}", HelloEvent{std::nullopt, false, "?0"}},
        ClassifyCase{"{\"t\":\"hi\",\"icons\":\"\U0001F468\u200D\U0001F469\u200D\U0001F467"
                     "1\"}",
                     HelloEvent{std::nullopt, false, "?1"}}));

TEST(ClassifyLine, framedLineWithSpacesAndCarriageReturnIsAPong) {
    LineFramer framer;
    const Lines lines = framer.feed("  {\"t\":\"pong\"}\r\n");
    // Stops the test here if no line came back, since lines[0] below would then read past the end.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<PongEvent>(classifyLine(lines[0])));
}

// A device line can hold anything: a line feed would forge a log line of its own, an escape
// sequence would drive the terminal showing a headless run's log.
TEST(DeviceTextLogMessage, escapesEveryControlCharacter) {
    struct Case {
        // A std::string, because one case contains a NUL byte that would end a C string; its
        // explicit length of 8 counts that byte.
        std::string line;
        std::string logged;
    };
    // Each control character becomes a backslash, "u" and four lowercase hex digits, with no short
    // form such as "\n". Escaping goes by code point: U+0085 is two bytes in UTF-8 but gives one
    // escape.
    const Case cases[] = {
        {"red \x1b[31malert\x1b[0m", "red \\u001b[31malert\\u001b[0m"},
        {"a\rb\ac", "a\\u000db\\u0007c"},
        {std::string("nul\0here", 8), "nul\\u0000here"},
        {"del\x7f", "del\\u007f"},
        {"next\u0085line \u009b2J", "next\\u0085line \\u009b2J"},  // C1 controls
        {"2025-01-01 00:00:00 [app] forged\nline", "2025-01-01 00:00:00 [app] forged\\u000aline"},
        {"caf\u00e9 \u2603 ok", "caf\u00e9 \u2603 ok"},  // everything else stays as it is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deviceTextLogMessage(c.line), "NUVRO: " + c.logged) << c.line;
        EXPECT_EQ(deviceHelloLogMessage(c.line), "NUVRO says: " + c.logged) << c.line;
    }
}

// The limit counts user-perceived characters of the line and leaves the prefix out: 250 letters
// are cut to 200, and exactly 200 stay whole.
TEST(DeviceTextLogMessage, keepsTheFirst200Characters) {
    EXPECT_EQ(deviceTextLogMessage("{t:pong}"), "NUVRO: {t:pong}");
    EXPECT_EQ(deviceTextLogMessage(""), "NUVRO: ");
    EXPECT_EQ(deviceTextLogMessage(std::string(200, 'a')), "NUVRO: " + std::string(200, 'a'));
    EXPECT_EQ(deviceTextLogMessage(std::string(250, 'a')), "NUVRO: " + std::string(200, 'a'));

    // A decomposed accented letter is one character of three bytes; it is never cut in two.
    std::string accented;
    for (int i = 0; i < 250; ++i) {
        accented += "e\u0301";
    }
    // 200 accented letters of three bytes each make the 600 bytes kept out of 750.
    EXPECT_EQ(deviceTextLogMessage(accented), "NUVRO: " + accented.substr(0, 600));
    // The accented letter is the 200th character, so it is kept with its accent, 202 bytes in all,
    // and "zz" is cut.
    const std::string cut = std::string(199, 'a') + "e\u0301" + "zz";
    EXPECT_EQ(deviceTextLogMessage(cut), "NUVRO: " + std::string(199, 'a') + "e\u0301");
}

}  // namespace
}  // namespace nuvro::model
