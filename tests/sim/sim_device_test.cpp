// The simulator's protocol state machine and options, without a pseudo-terminal.

#include "model/device.h"
#include "model/wire.h"
#include "sim/device.h"
#include "sim/icons.h"
#include "sim/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace nuvro::sim {
namespace {

using model::Provider;

// Replies are compared as text, so the alphabetical key order is part of what is expected, as are
// the defaults: no battery, firmware sim-1.0 and no icon.
constexpr const char* kDefaultHi = R"({"bat":0,"fw":"sim-1.0","icons":"00","t":"hi"})";

struct ReplyCase {
    const char* line;
    // Empty where the device must stay quiet.
    std::vector<std::string> replies;
};

// Within this table only "hello" and "ping" draw an answer. The order of keys and the app's name
// make no difference, but "t" must be a string inside a JSON object that parses.
TEST(SimDevice, AnswersEachLineAsTheDeviceDoes) {
    const std::vector<ReplyCase> cases = {
        {R"({"t":"hello","app":"mac-1.2"})", {kDefaultHi}},
        {R"({"t":"hello","app":"mac"})", {kDefaultHi}},
        {R"({"app":"mac","t":"hello"})", {kDefaultHi}},
        {R"({"t":"ping"})", {R"({"t":"pong"})"}},
        {R"({"t":"time","epoch":1735689600,"tz":3600})", {}},
        {R"({"p":"claude","s5":42,"t":"usage"})", {}},
        {R"({"name":"max","p":"claude","t":"plan"})", {}},
        {R"({"list":"","t":"sess"})", {}},
        {R"({"t":"bye"})", {}},
        {R"({"t":"hello")", {}},  // broken JSON is a text line to the device too
        {R"({t:ping})", {}},
        {R"({"t":5})", {}},
        {R"({"type":"ping"})", {}},
        {R"(["t","ping"])", {}},
        {R"({"t":"reboot"})", {}},
        {"ping", {}},
        {"bright 180", {}},
        {"g wink", {}},
    };
    for (const ReplyCase& c : cases) {
        // A new device for each line, so no row depends on what an earlier one left behind.
        Device device;
        EXPECT_EQ(device.handleLine(c.line).replies, c.replies) << c.line;
    }
}

TEST(SimDevice, OnlyGreetingsAreMarkedAsGreetings) {
    Device device;
    EXPECT_TRUE(device.handleLine(model::greetingLine("0.1")).greeting);
    EXPECT_TRUE(device.handleLine(model::kPlainGreeting).greeting);
    // A ping is answered too, so the mark cannot simply mean that there was a reply.
    EXPECT_FALSE(device.handleLine(model::kPingLine).greeting);
}

TEST(SimDevice, GreetingCarriesTheConfiguredFirmwareBatteryAndIcons) {
    // The values are firmware, battery and icon states, in that order; true appears as "bat":1 in
    // the greeting.
    Device device(DeviceConfig{"test-7", true, "01"});
    EXPECT_EQ(device.handleLine(model::kPlainGreeting).replies,
              std::vector<std::string>{R"({"bat":1,"fw":"test-7","icons":"01","t":"hi"})"});
}

TEST(SimDevice, StatusRepliesCarryEveryFieldTheHostReads) {
    Device device(DeviceConfig{"sim-1.0", true, "00"});
    // Settings are not acknowledged, so the status request further down is the way to see that
    // they took effect.
    for (const char* line : {"bright 180", "sound off", "pers dramatic", "imu facedown off",
                             R"({"night":0,"t":"cfg"})", R"({"ne":6,"ns":22,"t":"cfg"})"}) {
        EXPECT_TRUE(device.handleLine(line).replies.empty()) << line;
    }
    auto replies = device.handleLine(model::kStatRequestLine).replies;
    ASSERT_EQ(replies.size(), 2u);
    // Both replies are needed for the full picture: each is laid over what is known so far,
    // starting from the defaults.
    auto st = nlohmann::json::parse(replies[0]);
    auto st2 = nlohmann::json::parse(replies[1]);
    EXPECT_EQ(st.size(), 18u) << replies[0];  // seventeen fields and "t"
    EXPECT_EQ(st2.size(), 3u) << replies[1];

    // What the host makes of the replies is exactly the simulator's own status.
    auto seen = model::applyStatReply(model::applyStatReply(model::defaultStat(), st), st2);
    EXPECT_EQ(seen, device.stat());
    EXPECT_EQ(seen.bright, 180);
    EXPECT_FALSE(seen.sound);
    // Personalities are reported by number; "dramatic" is 2 and "calm" is 0.
    EXPECT_EQ(seen.personality, 2);
    // Compared with false instead of using EXPECT_FALSE: the field is optional, and EXPECT_FALSE
    // would test whether it is there, not what it holds.
    EXPECT_EQ(seen.faceDown, false);
    EXPECT_FALSE(seen.night);
    EXPECT_EQ(seen.nightStart, 22);
    EXPECT_EQ(seen.nightEnd, 6);
    EXPECT_TRUE(seen.hasBattery);
    EXPECT_EQ(seen.board, "sim");
}

struct SettingCase {
    const char* line;
    // A function that does nothing marks a line the device must ignore.
    std::function<void(model::DeviceStat&)> change;  // applied to the status before the line
};

// Brightness runs from 0 to 255 and must be a whole number with nothing after it. "night" takes 0
// but not false. The two night hours are judged one by one: with "ne":6 and "ns":24 the end
// becomes 6, while the start keeps its value because 24 is not an hour.
TEST(SimDevice, SettingsChangeOnlyForWellFormedValues) {
    const std::vector<SettingCase> cases = {
        {"bright 180", [](auto& s) { s.bright = 180; }},
        {"bright 0", [](auto& s) { s.bright = 0; }},
        {"bright 256", [](auto&) {}},
        {"bright -1", [](auto&) {}},
        {"bright 18x", [](auto&) {}},
        {"bright", [](auto&) {}},
        {"pers calm", [](auto& s) { s.personality = 0; }},
        {"pers dramatic", [](auto& s) { s.personality = 2; }},
        {"pers loud", [](auto&) {}},
        {"sound off", [](auto& s) { s.sound = false; }},
        {"sound maybe", [](auto&) {}},
        {"imu facedown off", [](auto& s) { s.faceDown = false; }},
        {"imu upright off", [](auto&) {}},
        {R"({"night":0,"t":"cfg"})", [](auto& s) { s.night = false; }},
        {R"({"night":false,"t":"cfg"})", [](auto&) {}},
        {R"({"ne":6,"ns":22,"t":"cfg"})",
         [](auto& s) {
             s.nightStart = 22;
             s.nightEnd = 6;
         }},
        {R"({"ne":6,"ns":24,"t":"cfg"})", [](auto& s) { s.nightEnd = 6; }},
        {R"({"ne":-1,"ns":"22","t":"cfg"})", [](auto&) {}},
        {R"({"bright":10,"t":"cfg"})", [](auto&) {}},
    };
    for (const SettingCase& c : cases) {
        Device device;
        // Taken from the device itself, so the table need not repeat the defaults. Comparing the
        // whole status also catches a line that changes some other field.
        model::DeviceStat expected = device.stat();
        c.change(expected);
        device.handleLine(c.line);
        EXPECT_EQ(device.stat(), expected) << c.line;
    }
}

TEST(SimDevice, HostLinesAreRecorded) {
    Device device;
    std::string time = model::timeLine(1735689600, 3600);
    model::ProviderUsage figures;
    figures.five = {42, 1735700000};
    std::string usage = model::usageLine(figures, "openai");
    device.handleLine(time);
    device.handleLine(usage);
    // Well formed, but its provider is unknown, so it leaves no record.
    device.handleLine(R"({"p":"mistral","s5":1,"t":"usage"})");
    // Lines are kept word for word, under "time" or under "usage" and the provider, so one
    // provider's figures do not replace another's.
    EXPECT_EQ(device.lastRecorded("time"), time);
    EXPECT_EQ(device.lastRecorded("usage openai"), usage);
    EXPECT_EQ(device.lastRecorded("usage claude"), std::nullopt);
    EXPECT_EQ(device.lastRecorded("usage mistral"), std::nullopt);
}

IconBitmap testBitmap() {
    IconBitmap bitmap{};
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        // The i / 64 term makes rows differ. With i * 7 alone the pattern would repeat every 256
        // bytes: byte 256 gives 1792 % 256 = 0, the same as byte 0. With the term it gives 4, so a
        // piece stored 256 bytes off is noticed.
        bitmap[i] = static_cast<std::uint8_t>((i * 7 + i / 64) % 256);
    }
    return bitmap;
}

// The host's icon lines: 384-byte pieces at 0, 384, ..., 3840 (the last one 256 bytes).
std::vector<std::string> iconLines(Provider provider, const IconBitmap& bitmap) {
    std::vector<std::string> lines;
    // 4096 bytes make ten pieces of 384 and one of 256. As 384 is a multiple of three, a full
    // piece becomes 512 base64 characters without padding; the last one becomes 344 with it.
    for (std::size_t offset = 0; offset < bitmap.size(); offset += 384) {
        std::size_t size = std::min<std::size_t>(384, bitmap.size() - offset);
        lines.push_back(model::iconDataLine(provider, static_cast<int>(offset),
                                            std::span(bitmap).subspan(offset, size)));
    }
    return lines;
}

TEST(SimDevice, IconPiecesAssembleIntoTheBitmapAndShowInTheGreeting) {
    Device device;
    IconBitmap bitmap = testBitmap();
    auto lines = iconLines(Provider::openai, bitmap);
    ASSERT_EQ(lines.size(), 11u);
    // Stops one short of the end, so the state just before completion can be checked.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        Reaction r = device.handleLine(lines[i]);
        EXPECT_FALSE(r.iconCompleted) << i;
        EXPECT_TRUE(r.replies.empty());
    }
    // One digit per provider, claude first and openai second. An icon counts only when complete,
    // so ten of eleven pieces still leave "00".
    EXPECT_EQ(device.iconStates(), "00");
    Reaction last = device.handleLine(lines.back());
    EXPECT_EQ(last.iconCompleted, Provider::openai);
    EXPECT_EQ(device.iconStates(), "01");
    EXPECT_EQ(device.icon(Provider::openai).bitmap(), bitmap);
    EXPECT_EQ(device.hiLine(), R"({"bat":0,"fw":"sim-1.0","icons":"01","t":"hi"})");

    Reaction cleared = device.handleLine(model::iconClearLine(Provider::openai));
    EXPECT_EQ(cleared.iconCleared, Provider::openai);
    EXPECT_EQ(device.iconStates(), "00");
    // Clearing wipes the pixels as well as the state digit.
    EXPECT_EQ(device.icon(Provider::openai).bitmap(), IconBitmap{});
}

TEST(SimDevice, BadIconPiecesChangeNothing) {
    // "AAAA" decodes to three bytes, so at 4095 it would end at 4098, past 4096. The offset
    // 18446744073709551615 is the largest 64-bit value: adding 3 wraps round to 2, so a bare check
    // of offset plus size would let it through. Empty data and "clear":0 are refused as well.
    const std::vector<std::string> lines = {
        R"({"d":"AAAA","o":4095,"p":"claude","t":"icon"})",  // runs past the end
        R"({"d":"AAAA","o":-3,"p":"claude","t":"icon"})",
        R"({"d":"AAAA","o":4096,"p":"claude","t":"icon"})",
        R"({"d":"AAAA","o":18446744073709551615,"p":"claude","t":"icon"})",
        R"({"d":"AAAA","o":1.5,"p":"claude","t":"icon"})",
        R"({"d":"AA=A","o":0,"p":"claude","t":"icon"})",  // not base64
        R"({"d":"","o":0,"p":"claude","t":"icon"})",
        R"({"d":"AAAA","o":0,"p":"../etc","t":"icon"})",  // unknown provider
        R"({"clear":0,"p":"claude","t":"icon"})",
    };
    for (const std::string& line : lines) {
        // Starts with claude's icon present, so a line wrongly taken as a clear would show in the
        // states.
        Device device(DeviceConfig{"sim-1.0", false, "10"});
        Reaction r = device.handleLine(line);
        EXPECT_FALSE(r.iconCompleted || r.iconCleared) << line;
        EXPECT_EQ(device.iconStates(), "10") << line;
        // The configured "10" sets the state alone; no bytes have been received for it.
        EXPECT_EQ(device.icon(Provider::claude).receivedBytes(), 0u) << line;
    }
}

TEST(IconSlot, PiecesAfterTheFirstMayComeInAnyOrder) {
    IconSlot slot;
    // A quarter of the icon, so four pieces at 0, 1024, 2048 and 3072 cover it.
    std::vector<std::uint8_t> ink(1024, 255);
    EXPECT_EQ(slot.addPiece(0, ink), PieceResult::stored);
    EXPECT_EQ(slot.addPiece(3072, ink), PieceResult::stored);
    EXPECT_EQ(slot.addPiece(2048, ink), PieceResult::stored);
    EXPECT_FALSE(slot.shown());
    // This piece fills the last gap though it is not the last in position: completion depends on
    // what is covered, not on reaching the end.
    EXPECT_EQ(slot.addPiece(1024, ink), PieceResult::completed);
    EXPECT_TRUE(slot.shown());
    // 255 is the highest value a byte can have, so the sum reaches 255 * 4096 = 1044480 only if
    // every byte was stored. The 0L makes the sum a long.
    EXPECT_EQ(std::accumulate(slot.bitmap().begin(), slot.bitmap().end(), 0L), 255L * 4096);
}

TEST(IconSlot, AnUploadStartingAgainForgetsTheInterruptedOne) {
    IconSlot slot;
    std::vector<std::uint8_t> half(kIconBytes / 2, 1);
    EXPECT_EQ(slot.addPiece(2048, half), PieceResult::stored);  // the tail of an old upload
    // Together the two halves would cover all 4096 bytes. Because a piece at offset 0 drops what
    // came before, this one is merely stored and 2048 bytes count.
    EXPECT_EQ(slot.addPiece(0, half), PieceResult::stored);     // a new upload starts
    EXPECT_FALSE(slot.shown());
    EXPECT_EQ(slot.receivedBytes(), 2048u);
}

TEST(IconSlot, PgmImageIsAGreyPicture) {
    IconBitmap bitmap = testBitmap();
    std::string pgm = pgmImage(bitmap);
    const std::string header = "P5\n64 64\n255\n";
    // Checked first, so that the substr calls below cannot start beyond the end.
    ASSERT_EQ(pgm.size(), header.size() + kIconBytes);
    EXPECT_EQ(pgm.substr(0, header.size()), header);
    // The pixels follow the header as raw bytes, one each. Some of them are 0, which a std::string
    // built from iterators keeps.
    EXPECT_EQ(pgm.substr(header.size()), std::string(bitmap.begin(), bitmap.end()));
}

TEST(SimOptions, ReadsValuesInBothForms) {
    // A value may follow its option as the next argument or after an equals sign; --silent and
    // --garbage stand alone.
    auto options = parseOptions({"--firmware", "fw-2", "--battery=1", "--icons", "10", "--link",
                                 "/tmp/p", "--drop-after", "0.5", "--replug-after=2", "--text-rate",
                                 "20", "--silent", "--garbage"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->firmware, "fw-2");
    EXPECT_TRUE(options->battery);
    EXPECT_EQ(options->icons, "10");
    EXPECT_EQ(options->link, "/tmp/p");
    EXPECT_EQ(options->dropAfter, 0.5);
    EXPECT_EQ(options->replugAfter, 2.0);
    EXPECT_EQ(options->textRate, 20.0);
    EXPECT_TRUE(options->silent);
    EXPECT_TRUE(options->garbage);
    // Not among the arguments, so it keeps its default.
    EXPECT_FALSE(options->noRead);
}

TEST(SimOptions, RejectsBadArguments) {
    // Beside bad values, the rows cover an option whose value is missing, a switch that is given
    // one, an unknown name, and --replug-after without the --drop-after it depends on.
    const std::vector<std::vector<std::string>> cases = {
        {"--battery", "2"},      {"--icons", "1"},
        {"--icons", "12"},       {"--exit-after", "-1"},
        {"--exit-after", "nan"}, {"--hi-delay", "1s"},
        {"--text-rate", "0"},    {"--link"},
        {"--link", ""},          {"--silent=1"},
        {"--frobnicate"},        {"--replug-after", "1"},
    };
    for (const auto& args : cases) {
        auto options = parseOptions(args);
        EXPECT_FALSE(options) << args[0];
        // There is an error to read only when parsing failed; the check above has already recorded
        // the other outcome.
        if (!options) {
            EXPECT_FALSE(options.error().empty());
        }
    }
}

}  // namespace
}  // namespace nuvro::sim
