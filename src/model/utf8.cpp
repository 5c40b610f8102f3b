/*
 * Decodes, checks, repairs and writes UTF-8, with decodeUTF8 as the one place that judges bytes.
 * isValidUTF8 and repairUTF8 call it in a loop and cut off the length it consumed; that length is
 * at least 1, so both loops end. appendUTF8 goes the other way, from code point to bytes, and
 * writes the replacement character for repairUTF8.
 */
#include "model/utf8.h"

namespace nuvro::model {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

}  // namespace

DecodedChar decodeUTF8(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        return {lead, 1, true};
    }

    // Well-formed sequences: the lead fixes the length and the range of the second byte; every
    // later byte is 80..BF.
    std::size_t length = 0;
    // Narrowing the second byte's range spares a check of the finished value: E0 80 80, an
    // overlong form, fails at once because 80 is below A0.
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    char32_t value = 0;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
        value = lead & 0x1F;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            secondLow = 0xA0;
        } else if (lead == 0xED) {
            secondHigh = 0x9F;  // no surrogates
        }
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) {
            secondLow = 0x90;
        } else if (lead == 0xF4) {
            secondHigh = 0x8F;  // nothing past U+10FFFF
        }
    } else {
        // A stray continuation byte, C0, C1 or F5..FF cannot start a sequence, so it is consumed
        // alone.
        return {kReplacement, 1, false};
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) {
            return {kReplacement, i, false};
        }
        const unsigned char byte = at(i);
        const bool ok = i == 1 ? inRange(byte, secondLow, secondHigh) : inRange(byte, 0x80, 0xBF);
        if (!ok) {
            // The offending byte is not consumed, as it may start the next character: E2 82 41
            // gives one replacement of length 2, then "A".
            return {kReplacement, i, false};
        }
        // Each later byte adds six bits: E2 82 AC runs 0x2, 0x82, 0x20AC.
        value = (value << 6) | (byte & 0x3F);
    }
    return {value, length, true};
}

bool isValidUTF8(std::string_view text) {
    while (!text.empty()) {
        const DecodedChar c = decodeUTF8(text);
        if (!c.valid) {
            return false;
        }
        text.remove_prefix(c.length);
    }
    return true;
}

void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string repairUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const DecodedChar c = decodeUTF8(bytes);
        if (c.valid) {
            out.append(bytes.substr(0, c.length));
        } else {
            // U+FFFD takes three bytes, so the result can outgrow the reserved size.
            appendUTF8(out, kReplacement);
        }
        bytes.remove_prefix(c.length);
    }
    return out;
}

}  // namespace nuvro::model
