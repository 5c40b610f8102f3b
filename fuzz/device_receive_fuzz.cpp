// The device's receive side: serial bytes through the line framer, each line through the
// classifier, each status reply through the status fold. Whatever the device sends, nothing
// may crash and each stage keeps its promises.
#include "fuzz_support.h"
#include "model/device.h"
#include "model/receive.h"
#include "model/unicode_text.h"
#include "model/utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using namespace nuvro::model;
using nuvro::fuzz::characterCount;

char32_t firstCodePoint(std::string_view text) {
    return decodeUTF8(text).codePoint;
}

char32_t lastCodePoint(std::string_view text) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return decodeUTF8(text.substr(start)).codePoint;
}

// ICU's White_Space property is exactly the set the framer trims (Zs, Zl, Zp, the C0 breaks and
// NEL), and is worked out apart from the code under test.
bool isSpace(char32_t codePoint) {
    return u_isUWhiteSpace(static_cast<UChar32>(codePoint));
}

// A status reply folded into `before`: folding twice changes nothing more, and each kind of
// reply touches only its own fields.
void checkFold(const DeviceStat& before, const StatusEvent& status) {
    const DeviceStat after = applyStatReply(before, status.reply);
    NUVRO_FUZZ_CHECK(applyStatReply(after, status.reply) == after);
    if (status.second) {
        DeviceStat others = after;
        others.faceDown = before.faceDown;
        others.board = before.board;
        NUVRO_FUZZ_CHECK(others == before);
    } else {
        NUVRO_FUZZ_CHECK(after.faceDown == before.faceDown);
        NUVRO_FUZZ_CHECK(after.board == before.board);
    }
}

void checkLine(const std::string& line) {
    NUVRO_FUZZ_CHECK(!line.empty());
    NUVRO_FUZZ_CHECK(line.find('\n') == std::string::npos);
    NUVRO_FUZZ_CHECK(isValidUTF8(line));
    NUVRO_FUZZ_CHECK(!isSpace(firstCodePoint(line)));
    NUVRO_FUZZ_CHECK(!isSpace(lastCodePoint(line)));

    const std::string logged = deviceTextLogMessage(line);
    // The log gets a prefix of the line with its control characters escaped, and no control.
    NUVRO_FUZZ_CHECK(("NUVRO: " + escapeControls(line)).rfind(logged, 0) == 0);
    for (const char c : logged) {
        NUVRO_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    NUVRO_FUZZ_CHECK(logged.size() > 7 && isValidUTF8(logged));
    // At most 200 characters of the line itself (escaping lengthens what the log shows).
    NUVRO_FUZZ_CHECK(logged == "NUVRO: " + escapeControls(firstCharacters(line, 200)));

    const DeviceEvent event = classifyLine(line);
    if (const auto* text = std::get_if<TextLine>(&event)) {
        NUVRO_FUZZ_CHECK(text->text == line);
    } else {
        NUVRO_FUZZ_CHECK(line.front() == '{');
    }
    if (const auto* hello = std::get_if<HelloEvent>(&event); hello && hello->icons) {
        NUVRO_FUZZ_CHECK(characterCount(*hello->icons) == 2);
    }
    if (const auto* status = std::get_if<StatusEvent>(&event)) {
        checkFold(defaultStat(), *status);
        DeviceStat reported = defaultStat();
        reported.hasBattery = true;
        reported.pct = 42.5;
        reported.screen = "usage";
        reported.faceDown = false;
        reported.board = "C3";
        checkFold(reported, *status);
    }
}

// The lines of `bytes` fed to one framer in pieces of `piece` bytes.
std::vector<std::string> framed(std::string_view bytes, std::size_t piece) {
    LineFramer framer;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        for (auto& line : framer.feed(bytes.substr(at, piece))) {
            lines.push_back(std::move(line));
        }
        NUVRO_FUZZ_CHECK(framer.pending() <= LineFramer::kMaxPending);
    }
    return lines;
}

// True when some line is longer than the framer keeps: only then may the way the bytes are
// split into reads change which lines come out.
bool hasRunawayLine(std::string_view bytes) {
    std::size_t start = 0;
    for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos;
         lf = bytes.find('\n', start)) {
        if (lf - start > LineFramer::kMaxPending) {
            return true;
        }
        start = lf + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = nuvro::fuzz::asText(data, size);
    const auto whole = framed(bytes, std::max<std::size_t>(size, 1));
    for (const auto& line : whole) {
        checkLine(line);
    }
    if (!hasRunawayLine(bytes)) {
        // Byte by byte only for short inputs: each feed looks through all pending bytes, so
        // single bytes cost the square of a long line's length.
        NUVRO_FUZZ_CHECK(framed(bytes, size <= 1024 ? 1 : 61) == whole);
        NUVRO_FUZZ_CHECK(framed(bytes, size / 3 + 1) == whole);
    }
    return 0;
}
