/*
 * Checks Base64 encoding and strict decoding against known pairs, malformed text and seeded random
 * bytes.
 */
#include "model/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace nuvro::model {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    // The braces still pick the iterator-pair constructor, as iterators do not convert to bytes.
    return {text.begin(), text.end()};
}

TEST(Base64, encodesTheStandardVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},  // the two characters past the letters and digits
    };
    // FB FF splits into 62, 63 and 60, giving "+/8" and one pad.
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), bytesOf(plain)) << encoded;
    }
}

TEST(Base64, decodingRejectsAnythingButCanonicalPaddedText) {
    // "Zh==" fails because h is 33, leaving a set bit among the four unused ones; g is 32 and
    // leaves none.
    for (const char* bad : {"Zg=", "Zg", "Zg=a", "Z===", "====", "Zh==", "Zm9=", "Zm9v\n", "Zm 9v",
                            "Zm9-", "Zm9_", "Zg==Zg=="}) {
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
    }
}

TEST(Base64, roundTripsRandomBytesOfEveryRemainder) {
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 40; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        const std::string encoded = base64Encode(bytes);
        // Integer division rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
        EXPECT_EQ(encoded.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(base64Decode(encoded), bytes);
    }
}

}  // namespace
}  // namespace nuvro::model
