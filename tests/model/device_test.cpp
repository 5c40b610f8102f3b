/*
 * Checks how a JSON reply from the device is folded into a status record, and what makes two
 * device records equal. A table pairs each reply with the change it should make; the test applies
 * that change to one copy of a known status, folds the reply into another and compares the whole
 * records, so a stray change to any other field fails too. Separate tests cover the starting
 * values, complete replies and numbers that JSON text cannot carry. The printers share a namespace
 * with the types they print, because GoogleTest finds them by argument-dependent lookup.
 */
#include "model/device.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>

namespace nuvro::model {

// Readable failure messages for whole-record comparisons.
void PrintTo(const DeviceStat& s, std::ostream* os) {
    *os << "{bat=" << s.hasBattery << " pct=" << s.pct << " chg=" << s.charging << " usb=" << s.usb
        << " full=" << s.full << " hrs=" << s.hours << " health=" << s.health << " cyc=" << s.cycles
        << " bright=" << s.bright << " night=" << s.night << " ns=" << s.nightStart
        << " ne=" << s.nightEnd << " sound=" << s.sound << " pers=" << s.personality
        << " standby=" << s.standby << " screen=" << s.screen << " mood=" << s.mood
        << " fdown=" << (s.faceDown ? (*s.faceDown ? "true" : "false") : "absent")
        << " board=" << s.board.value_or("(absent)") << "}";
}

namespace {

using json = nlohmann::json;

// Pins the starting values one by one, since other tests here build on this record and would
// follow a changed default without failing.
TEST(DefaultStat, holdsTheValuesAssumedBeforeAnyReply) {
    const DeviceStat s = defaultStat();
    EXPECT_FALSE(s.hasBattery);
    EXPECT_EQ(s.pct, 0);
    EXPECT_FALSE(s.charging);
    EXPECT_TRUE(s.usb);
    EXPECT_FALSE(s.full);
    EXPECT_EQ(s.hours, 0);
    EXPECT_EQ(s.health, 100);
    EXPECT_EQ(s.cycles, 0);
    EXPECT_EQ(s.bright, 220);
    EXPECT_TRUE(s.night);
    EXPECT_EQ(s.nightStart, 23);
    EXPECT_EQ(s.nightEnd, 7);
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.personality, 1);
    EXPECT_EQ(s.standby, 5);
    EXPECT_EQ(s.screen, "");
    EXPECT_EQ(s.mood, "");
    // Absent is a state of its own: it means no reply has told the value yet, which false or an
    // empty text could not express.
    EXPECT_EQ(s.faceDown, std::nullopt);
    EXPECT_EQ(s.board, std::nullopt);
}

// A status where every field differs from its default, so any change shows.
DeviceStat knownStat() {
    DeviceStat s;
    s.hasBattery = true;
    s.pct = 50;
    s.charging = true;
    s.usb = false;
    // The flags start opposite to what the numeric replies in the table set them to: full goes
    // from false to true on 0.5, night from true to false on 0. A reply that was ignored would
    // therefore show.
    s.full = false;
    s.hours = 3.5;
    s.health = 90;
    s.cycles = 12;
    s.bright = 100;
    s.night = true;
    s.nightStart = 22;
    s.nightEnd = 6;
    s.sound = false;
    s.personality = 2;
    s.standby = 9;
    s.screen = "home";
    s.mood = "happy";
    s.faceDown = true;
    s.board = "B1";
    return s;
}

// Pairs a reply with the edit it should cause, not with a full record, so each row names only the
// fields that matter to it.
struct ReplyCase {
    const char* reply;
    std::function<void(DeviceStat&)> expect;  // the change the reply makes to knownStat()
};

// Test names show the case, not its bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.reply;
}

// Stands for replies that must be ignored; the expected record then stays exactly knownStat().
void unchanged(DeviceStat&) {}

class StatReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(StatReply, foldsOnlyWellTypedKeysIntoTheStatus) {
    // Expected and actual both start from a fresh knownStat(), so the fold's result is compared
    // with an independent copy.
    DeviceStat expected = knownStat();
    GetParam().expect(expected);
    // json::parse throws on malformed text, so each row must be valid JSON; the rows test wrong
    // types and keys, not broken syntax.
    EXPECT_EQ(applyStatReply(knownStat(), json::parse(GetParam().reply)), expected)
        << GetParam().reply;
}

// The ends of the 64-bit range are accepted. One above the maximum, 9223372036854775808, is
// ignored and the old health stays, instead of wrapping or being clamped.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Each row becomes a test of its own, so one failing rule does not hide the others. A wrongly
// typed key is skipped by itself and never spoils the rest of the reply.
INSTANTIATE_TEST_SUITE_P(
    Rules, StatReply,
    ::testing::Values(
        // flag: numbers only; zero (negative zero too) is false, any other number true
        ReplyCase{R"({"t":"st","night":true})", unchanged},
        ReplyCase{R"({"t":"st","night":0})", [](DeviceStat& s) { s.night = false; }},
        ReplyCase{R"({"t":"st","sound":2})", [](DeviceStat& s) { s.sound = true; }},
        ReplyCase{R"({"t":"st","chg":-0.0})", [](DeviceStat& s) { s.charging = false; }},
        ReplyCase{R"({"t":"st","full":0.5})", [](DeviceStat& s) { s.full = true; }},
        ReplyCase{R"({"t":"st","usb":-1})", [](DeviceStat& s) { s.usb = true; }},
        ReplyCase{R"({"t":"st","bat":false,"usb":"1","night":null})", unchanged},
        // integer: truncated toward zero, only within 64 bits, never from text or booleans
        ReplyCase{R"({"t":"st","bright":180.9})", [](DeviceStat& s) { s.bright = 180; }},
        ReplyCase{R"({"t":"st","bright":-3.7})", [](DeviceStat& s) { s.bright = -3; }},
        ReplyCase{R"({"t":"st","bright":"180"})", unchanged},
        ReplyCase{R"({"t":"st","bright":true})", unchanged},
        ReplyCase{R"({"t":"st","health":1e300})", unchanged},
        ReplyCase{R"({"t":"st","health":-1e300})", unchanged},
        ReplyCase{R"({"t":"st","health":9223372036854775807})",
                  [](DeviceStat& s) { s.health = kMax; }},
        ReplyCase{R"({"t":"st","health":-9223372036854775808})",
                  [](DeviceStat& s) { s.health = kMin; }},
        ReplyCase{R"({"t":"st","health":9223372036854775808})", unchanged},
        ReplyCase{R"({"t":"st","health":9.3e18})", unchanged},
        ReplyCase{R"({"t":"st","ns":21,"ne":5.99,"pers":0,"standby":-0.5})",
                  [](DeviceStat& s) {
                      s.nightStart = 21;
                      // 5.99 is cut to 5, not rounded to 6.
                      s.nightEnd = 5;
                      s.personality = 0;
                      // Truncation toward zero turns -0.5 into 0.
                      s.standby = 0;
                  }},
        // number: any finite JSON number, integers included
        ReplyCase{R"({"t":"st","pct":87.5,"hrs":4,"cyc":1e3})",
                  [](DeviceStat& s) {
                      s.pct = 87.5;
                      s.hours = 4;
                      // JSON text 1e3 reads as a floating-point number, and these fields take it
                      // just like a plain integer.
                      s.cycles = 1000;
                  }},
        ReplyCase{R"({"t":"st","pct":true,"hrs":"4","cyc":[1]})", unchanged},
        // text: only JSON texts
        ReplyCase{R"({"t":"st","screen":"standby","mood":"sleeping"})",
                  [](DeviceStat& s) {
                      s.screen = "standby";
                      // Texts are stored as they come, with no check against a list of known
                      // screens or moods.
                      s.mood = "sleeping";
                  }},
        ReplyCase{R"({"t":"st","screen":"","mood":null})", [](DeviceStat& s) { s.screen = ""; }},
        ReplyCase{R"({"t":"st","screen":5,"mood":{"a":1}})", unchanged},
        // "st" never reads the "st2" keys, "st2" never reads the "st" keys
        ReplyCase{R"({"t":"st","fdown":0,"board":"C3"})", unchanged},
        ReplyCase{R"({"t":"st2","fdown":0,"board":"C3","bright":1,"mood":"x"})",
                  [](DeviceStat& s) {
                      // The same reply carries bright and mood, which must stay at 100 and "happy"
                      // because this kind of reply does not own them.
                      s.faceDown = false;
                      s.board = "C3";
                  }},
        ReplyCase{R"({"t":"st2","fdown":true,"board":7})", unchanged},
        // anything but "st" is read like "st2"
        ReplyCase{R"({"t":"ST","fdown":0,"bright":1})", [](DeviceStat& s) { s.faceDown = false; }},
        ReplyCase{R"({"fdown":0,"bright":1})", [](DeviceStat& s) { s.faceDown = false; }},
        ReplyCase{R"({"t":5,"board":"Z","bright":1})", [](DeviceStat& s) { s.board = "Z"; }},
        ReplyCase{R"([{"t":"st","bright":1}])", unchanged}, ReplyCase{R"("st")", unchanged}));

// The expected record starts from an empty DeviceStat while the fold starts from the defaults.
// They can match only if the reply sets every field in which the two differ, and if faceDown and
// board stay absent.
TEST(ApplyStatReply, aFullStatusReplySetsEveryStatusField) {
    const json reply = json::parse(R"({"t":"st","bat":1,"pct":76.5,"chg":1,"usb":0,"full":1,
        "hrs":2.25,"health":97,"cyc":31,"bright":180,"night":0,"ns":22,"ne":6,"sound":0,
        "pers":2,"standby":15,"screen":"clock","mood":"bored"})");
    DeviceStat expected;
    expected.hasBattery = true;
    expected.pct = 76.5;
    expected.charging = true;
    expected.usb = false;
    expected.full = true;
    expected.hours = 2.25;
    expected.health = 97;
    expected.cycles = 31;
    expected.bright = 180;
    expected.night = false;
    expected.nightStart = 22;
    expected.nightEnd = 6;
    expected.sound = false;
    expected.personality = 2;
    expected.standby = 15;
    expected.screen = "clock";
    expected.mood = "bored";
    EXPECT_EQ(applyStatReply(defaultStat(), reply), expected);
}

TEST(ApplyStatReply, secondReplyOnTheDefaultsFillsFaceDownAndBoard) {
    DeviceStat expected = defaultStat();
    // Only these two fields move away from the defaults, and the number 1 becomes true as with the
    // other flags.
    expected.faceDown = true;
    expected.board = "C3";
    EXPECT_EQ(applyStatReply(defaultStat(), json::parse(R"({"t":"st2","fdown":1,"board":"C3"})")),
              expected);
}

TEST(ApplyStatReply, missingSecondReplyKeysKeepThemAbsent) {
    // A text "1" and a null are both wrongly typed, so the fields stay absent instead of becoming
    // false or empty.
    const DeviceStat s =
        applyStatReply(defaultStat(), json::parse(R"({"t":"st2","fdown":"1","board":null})"));
    EXPECT_EQ(s, defaultStat());
}

// JSON text has no NaN or infinity, so the reply is built directly as a value. Casting such a
// number to an integer would be undefined behaviour, hence the need to drop it first.
TEST(ApplyStatReply, nonFiniteNumbersBuiltInCodeCountAsMissing) {
    json reply = {{"t", "st"},
                  {"pct", std::numeric_limits<double>::quiet_NaN()},
                  {"bright", std::numeric_limits<double>::infinity()},
                  {"night", std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_EQ(applyStatReply(knownStat(), reply), knownStat());
}

TEST(DeviceInfo, equalityCoversTheNestedStatusAndTimes) {
    DeviceInfo a;
    EXPECT_EQ(a, DeviceInfo{});
    EXPECT_FALSE(a.connected || a.answering || a.hasBattery);
    // The optional members start empty, so a device that never replied differs from one that
    // replied with default values.
    EXPECT_FALSE(a.port || a.firmware || a.stat || a.lastReply);

    a.stat = defaultStat();
    a.lastReply = 1735689600.5;
    DeviceInfo b = a;
    EXPECT_EQ(a, b);
    // Changes a value deep inside the nested status, which equality must reach.
    b.stat->mood = "sleeping";
    EXPECT_NE(a, b);
    // Copying a again before each change leaves exactly one difference, so every inequality tests
    // a single member.
    b = a;
    // A missing status must differ from a present one, whatever the present one holds.
    b.stat.reset();
    EXPECT_NE(a, b);
    b = a;
    // The two times differ by only a quarter of a second, so comparing whole seconds would miss
    // it.
    b.lastReply = 1735689600.25;
    EXPECT_NE(a, b);
    b = a;
    b.hasBattery = true;
    EXPECT_NE(a, b) << "the hello's battery flag is separate from the status";
}

}  // namespace
}  // namespace nuvro::model
