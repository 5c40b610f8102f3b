// Deterministic random input through the receive path, the status reader and the line writer:
// nothing may crash, and the basic promises of each hold for every input.
#include "model/device.h"
#include "model/json_writer.h"
#include "model/receive.h"
#include "model/unicode_text.h"
#include "model/utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace nuvro::model {
namespace {

using json = nlohmann::json;

// Every white space and line-break code point (Unicode Zs, Zl, Zp, the C0 breaks and NEL),
// listed independently of the code under test.
bool isSpaceLike(char32_t cp) {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // U+2000 to U+200A are the typographic spaces, which form one unbroken run.
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Steps back over continuation bytes, whose top two bits are 10, to the byte that starts the last
// character. For E2 80 A8 it passes A8 and 80 and stops at E2. The text must not be empty, or
// size() - 1 would wrap around.
char32_t lastCodePoint(std::string_view s) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
        --start;
    }
    return decodeUTF8(s.substr(start)).codePoint;
}

// Draws all its choices from one seeded generator, so adding, removing or moving a call changes
// all the input that follows it.
class Fuzz {
public:
    explicit Fuzz(std::uint32_t seed) : random_(seed) {}

    // Gives 0 to n - 1; n must not be zero. Ranges that should include their upper end pass n + 1.
    std::size_t below(std::size_t n) { return random_() % n; }
    // With 40, the draws 0 to 39 out of 0 to 99 count as true.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

    // Bytes biased toward what matters to the framer: line ends, braces, quotes, white space
    // and pieces of multi-byte sequences.
    std::string bytes(std::size_t maxLength) {
        // Whole messages are among the pieces because random bytes alone would hardly ever form
        // valid JSON and reach the hello and status branches.
        static const std::string_view kPieces[] = {"\n",
                                                   "\r\n",
                                                   "{",
                                                   "}",
                                                   "\"",
                                                   " ",
                                                   "\t",
                                                   "\xC2\x85",
                                                   "\xC2\xA0",
                                                   "\xE2\x80\xA8",
                                                   "\xE2\x82",
                                                   "\xF0\x9F\x98\x80",
                                                   "\xFF",
                                                   "\xC0",
                                                   "\x80",
                                                   "e\xCC\x81",
                                                   "\x00",
                                                   R"({"t":"pong"})",
                                                   R"({"t":"hi","icons":"10"})",
                                                   R"({"t":"st","night":1})"};
        std::string out;
        const std::size_t length = below(maxLength + 1);
        // A piece is appended whole, so the result can run past the chosen length; maxLength
        // bounds the target, not the size.
        while (out.size() < length) {
            if (chance(40)) {
                out.append(kPieces[below(std::size(kPieces))]);
            } else {
                out += static_cast<char>(below(256));
            }
        }
        return out;
    }

    json value(int depth) {
        // Cases 10 and 11 nest further values and can be drawn only while depth is above zero.
        // Each level passes depth - 1, so the recursion ends.
        switch (below(depth > 0 ? 12 : 10)) {
            case 0:
                return nullptr;
            case 1:
                return chance(50);
            case 2:
                // Shifts a 32-bit draw down by 2^31, giving whole numbers from -2147483648 to
                // 2147483647.
                return static_cast<std::int64_t>(random_()) - (1LL << 31);
            case 3:
                return std::numeric_limits<std::int64_t>::min();
            case 4:
                // This is above the signed 64-bit range, so an integer field must ignore it.
                return std::numeric_limits<std::uint64_t>::max();
            case 5:
                return chance(50) ? 1e300 : -1e300;
            case 6:
                return chance(50) ? -0.0 : 0.5;
            case 7:
                return static_cast<double>(random_()) / 7.0 - 1e8;
            case 8:
                return text();
            case 9:
                return "";
            case 10:
                return json::array({value(depth - 1), value(depth - 1)});
            default:
                return json{{"k", value(depth - 1)}};
        }
    }

    std::string text() {
        // Message kinds and field texts share one list, so a text can turn up as the kind of a
        // message or as an icon state. The accented entries take more bytes than they show
        // characters.
        static const char* kTexts[] = {"st",       "st2",       "hi",      "pong", "10",
                                       "1",        "101",       "standby", "C3",   "\u00E9\u00E9",
                                       "e\u0301x", "\U0001F600"};
        return kTexts[below(std::size(kTexts))];
    }

    json message() {
        static const char* kKeys[] = {"bat",    "pct",  "chg",     "usb",    "full", "hrs",
                                      "health", "cyc",  "bright",  "night",  "ns",   "ne",
                                      "sound",  "pers", "standby", "screen", "mood", "fdown",
                                      "board",  "fw",   "icons"};
        json object = json::object();
        // About one message in ten has no kind at all, and some of the others get a kind that is
        // not text.
        if (!chance(10)) {
            object["t"] = chance(85) ? json(text()) : value(1);
        }
        const std::size_t count = below(8);
        for (std::size_t i = 0; i < count; ++i) {
            // A key drawn twice overwrites its first value, so the object can hold fewer than
            // count fields.
            object[kKeys[below(std::size(kKeys))]] = value(2);
        }
        return object;
    }

    std::uint32_t next() { return random_(); }

private:
    std::mt19937 random_;
};

// A failed ASSERT leaves only this function, so callers must ask HasFatalFailure() before they go
// on.
void checkLine(const std::string& line) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.find('\n'), std::string::npos);
    ASSERT_TRUE(isValidUTF8(line));
    // The framer has to strip white space from both ends, including the kinds outside ASCII; the
    // next check does the same for the last character.
    ASSERT_FALSE(isSpaceLike(decodeUTF8(line).codePoint)) << line;
    ASSERT_FALSE(isSpaceLike(lastCodePoint(line))) << line;

    const std::string logged = deviceTextLogMessage(line);
    ASSERT_EQ(logged.rfind("NUVRO: ", 0), 0u);
    // The logged text may be cut short but not altered: it must be the beginning of the fully
    // escaped line.
    ASSERT_EQ(("NUVRO: " + escapeControls(line)).rfind(logged, 0), 0u)
        << "the log message is a prefix";
    for (const char c : logged) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
        // comparison, though they are ordinary parts of UTF-8 text.
        ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            << "a control reached the log";
    }

    const DeviceEvent event = classifyLine(line);
    if (const auto* text = std::get_if<TextLine>(&event)) {
        // A line that is not taken as a message must reach its reader whole, and only a line
        // starting with a brace may become anything else.
        ASSERT_EQ(text->text, line);
    } else {
        ASSERT_EQ(line.front(), '{');
    }
    if (const auto* hello = std::get_if<HelloEvent>(&event); hello && hello->icons) {
        // Icon states, when present, are exactly two characters, whatever text or type the hello
        // carried.
        ASSERT_EQ(hello->icons->size(), 2u);
        for (const char state : *hello->icons) {
            ASSERT_TRUE(state == '0' || state == '1' || state == '?') << *hello->icons;
        }
    }
    if (const auto* status = std::get_if<StatusEvent>(&event)) {
        const DeviceStat before = defaultStat();
        const DeviceStat after = applyStatReply(before, status->reply);
        // Folding the same reply again must change nothing, as the device may repeat a status.
        ASSERT_EQ(applyStatReply(after, status->reply), after) << "folding is idempotent";
        DeviceStat others = after;
        if (status->second) {
            // Puts the two fields a second reply may change back to their old values; if the
            // record then equals the original, nothing else was touched.
            others.faceDown = before.faceDown;
            others.board = before.board;
            ASSERT_EQ(others, before) << "st2 touches only faceDown and board";
        } else {
            ASSERT_EQ(after.faceDown, before.faceDown);
            ASSERT_EQ(after.board, before.board);
        }
    }
}

void feedInRandomPieces(Fuzz& fuzz, LineFramer& framer, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Takes at least one byte, so the loop moves on, and at most all that remain. Cuts can
        // fall inside a character or between CR and LF.
        const std::size_t n = 1 + fuzz.below(bytes.size() - at);
        for (const std::string& line : framer.feed(std::string_view(bytes).substr(at, n))) {
            checkLine(line);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
        // Without a bound, input that never ends its line would make the framer's buffer grow
        // forever.
        ASSERT_LE(framer.pending(), LineFramer::kMaxPending);
        at += n;
    }
}

TEST(Fuzz, randomBytesThroughTheFramerAndClassifier) {
    Fuzz fuzz(1234);
    LineFramer framer;
    for (int i = 0; i < 3000 && !HasFatalFailure(); ++i) {
        // The framer lives across rounds, so an unfinished line runs into the next input. Rounds
        // 99, 199 and so on aim for up to 12000 bytes, the others for up to 200.
        feedInRandomPieces(fuzz, framer, fuzz.bytes(i % 100 == 99 ? 12000 : 200));
    }
}

TEST(Fuzz, randomStatusAndHelloMessagesThroughTheReceivePath) {
    Fuzz fuzz(5678);
    LineFramer framer;
    for (int i = 0; i < 3000 && !HasFatalFailure(); ++i) {
        // The message holds only valid UTF-8, since dump() throws on anything else. Damage is done
        // afterwards, on the finished text.
        std::string line = fuzz.message().dump();
        if (fuzz.chance(15)) {
            // The extra byte can be a line feed, which splits the message into two lines.
            line.insert(fuzz.below(line.size() + 1), 1, static_cast<char>(fuzz.below(256)));
        }
        if (fuzz.chance(15)) {
            line.resize(fuzz.below(line.size() + 1));
        }
        // Leading spaces and the CR give the framer something to trim, and the line feed completes
        // the line even after a cut.
        feedInRandomPieces(fuzz, framer, (fuzz.chance(50) ? "  " : "") + line + "\r\n");
    }
}

TEST(Fuzz, writtenLinesParseBackToTheirFields) {
    Fuzz fuzz(91011);
    for (int i = 0; i < 3000; ++i) {
        WireFields fields;
        bool writable = true;
        const std::size_t count = fuzz.below(5);
        for (std::size_t k = 0; k < count; ++k) {
            std::string key = fuzz.chance(80) ? fuzz.text() : fuzz.bytes(6);
            // Keys are checked as they are drawn, because a bad key stays in the map even if its
            // value is replaced later.
            writable = writable && isValidUTF8(key);
            switch (fuzz.below(3)) {
                case 0:
                    // The shift takes the number past 32 bits while staying below 2^52, well
                    // inside the signed range.
                    fields[key] = static_cast<std::int64_t>(fuzz.next()) << 20;
                    break;
                case 1: {
                    // Using raw bits reaches every kind of double, including NaN, infinities and
                    // the tiniest values.
                    std::uint64_t bits = (std::uint64_t{fuzz.next()} << 32) | fuzz.next();
                    double d;
                    std::memcpy(&d, &bits, sizeof d);
                    fields[key] = d;
                    break;
                }
                default:
                    fields[key] = fuzz.chance(50) ? fuzz.text() : fuzz.bytes(20);
            }
        }
        // Values are checked only now, because a repeated key may have replaced a bad value with a
        // good one.
        for (const auto& [key, value] : fields) {
            if (const auto* d = std::get_if<double>(&value)) {
                writable = writable && std::isfinite(*d);
            }
            if (const auto* s = std::get_if<std::string>(&value)) {
                writable = writable && isValidUTF8(*s);
            }
        }

        const std::string line = writeWireJSON(fields);
        ASSERT_EQ(line.find('\n'), std::string::npos);
        if (!writable) {
            // One unwritable key or value empties the whole line; a partial message is never
            // written.
            ASSERT_EQ(line, "{}");
            continue;
        }
        // With exceptions off, a failed parse gives a discarded value, so the next check can
        // report the line itself.
        const json parsed = json::parse(line, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << line;
        ASSERT_EQ(parsed.size(), fields.size()) << line;
        for (const auto& [key, value] : fields) {
            const auto it = parsed.find(key);
            ASSERT_NE(it, parsed.end()) << line;
            if (const auto* n = std::get_if<std::int64_t>(&value)) {
                ASSERT_EQ(it->get<std::int64_t>(), *n) << line;
            } else if (const auto* d = std::get_if<double>(&value)) {
                // Exact equality is intended: the writer must print enough digits to bring back
                // the same double. NaN cannot get here, as it made the line unwritable.
                ASSERT_EQ(it->get<double>(), *d) << line;
            } else {
                ASSERT_EQ(it->get<std::string>(), std::get<std::string>(value)) << line;
            }
        }
    }
}

}  // namespace
}  // namespace nuvro::model
