/*
 * Turns bytes into padded base64 text and back, using one alphabet table and a reverse table
 * computed from it at compile time, so the two directions cannot drift apart. Encoding packs three
 * bytes into 24 bits and cuts them into four 6-bit digits. Decoding rebuilds the 24 bits group by
 * group and gives up at the first group that breaks a rule, discarding the bytes gathered so far.
 */
#include "model/base64.h"

#include <array>

namespace nuvro::model {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> makeReverse() {
    std::array<int, 256> table{};
    // Zero is the value of 'A', so unused entries need -1 to be told apart from a real digit.
    for (int& v : table) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    return table;
}

constexpr std::array<int, 256> kReverse = makeReverse();

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The missing bytes count as zero bits: 0x41 becomes 0x410000, whose top two digits are 16
        // and 16, giving "QQ==".
        const std::uint32_t v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char ch = text[i + j];
            // Padding counts only in the third or fourth place of the last group; elsewhere '='
            // falls through to the table, which holds -1 for it.
            if (ch == '=' && last && j >= 2) {
                ++padding;
                v <<= 6;
                continue;
            }
            const int d = kReverse[static_cast<unsigned char>(ch)];
            if (d < 0 || padding > 0) {
                return std::nullopt;  // foreign character, or data after padding
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        // Padding must cover only zero bits, so every text has exactly one decoding.
        if ((padding == 1 && (v & 0xFF) != 0) || (padding == 2 && (v & 0xFFFF) != 0)) {
            // "QR==" ends here: its digits 16 and 17 give 0x411000, and the low 16 bits are not
            // zero.
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (padding < 2) {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        if (padding < 1) {
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return out;
}

}  // namespace nuvro::model
