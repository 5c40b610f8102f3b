/*
 * Pins the exact text of the JSON writer and the number formatters, and the limits of the integer
 * conversion. Table cases give writeWireJSON a list of fields and expect either sorted, escaped
 * JSON or "{}" when something in the list cannot be written. The number tests expect no value at
 * all for NaN, and a random run reads formatted doubles back to show that no precision is lost.
 */
#include "model/json_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace nuvro::model {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct WriteCase {
    const char* what;
    WireFields fields;
    // "{}" stands both for an empty field list and for input that cannot be written, so only the
    // case name tells the two apart.
    std::string expected;
};

// Test names show the case, not its bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.what;
}

class WriteWireJSON : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteWireJSON, writesTheOneCanonicalForm) {
    EXPECT_EQ(writeWireJSON(GetParam().fields), GetParam().expected) << GetParam().what;
}

// One unwritable value or key empties the whole object, not just its own field: the NaN case also
// holds a valid "a" of 1 and still expects "{}". Keys sort by byte, so "Z" (0x5A) comes before "a"
// (0x61), and a key starting with 0xC3 comes last.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteWireJSON,
    ::testing::Values(
        WriteCase{"no fields", {}, "{}"},
        WriteCase{"keys in ascending byte order",
                  {{"t", "x"}, {"a", std::int64_t{1}}, {"Z", std::int64_t{2}}, {"\u00E9", "e"}},
                  "{\"Z\":2,\"a\":1,\"t\":\"x\",\"\u00E9\":\"e\"}"},
        WriteCase{"escapes",
                  {{"s", "q\"b\\s/n\nt\tr\rb\bf\f\x01\x1f\x7f"}},
                  R"({"s":"q\"b\\s\/n\nt\tr\rb\bf\f\u0001\u001f)"
                  "\x7f"
                  R"("})"},
        WriteCase{"non-ASCII as UTF-8",
                  {{"s", "\u00E9\u20AC\U0001F600\u2028"}},
                  "{\"s\":\"\u00E9\u20AC\U0001F600\u2028\"}"},
        WriteCase{"escaped key", {{"a/b", std::int64_t{0}}}, R"({"a\/b":0})"},
        WriteCase{"integers",
                  {{"a", std::numeric_limits<std::int64_t>::min()},
                   {"b", std::numeric_limits<std::int64_t>::max()},
                   {"c", std::int64_t{-1}}},
                  R"({"a":-9223372036854775808,"b":9223372036854775807,"c":-1})"},
        WriteCase{"doubles", {{"a", 42.0}, {"b", 42.5}, {"c", -0.0}}, R"({"a":42,"b":42.5,"c":0})"},
        WriteCase{"empty text", {{"s", ""}}, R"({"s":""})"},
        WriteCase{"NaN", {{"a", std::int64_t{1}}, {"b", kNaN}}, "{}"},
        WriteCase{"infinity", {{"b", kInf}}, "{}"},
        WriteCase{"negative infinity", {{"b", -kInf}}, "{}"},
        WriteCase{"stray continuation byte", {{"s", "a\x80"}}, "{}"},
        WriteCase{"overlong solidus", {{"s", "\xC0\xAF"}}, "{}"},
        WriteCase{"surrogate", {{"s", "\xED\xA0\x80"}}, "{}"},
        WriteCase{"truncated sequence", {{"s", "\xE2\x82"}}, "{}"},
        WriteCase{"past U+10FFFF", {{"s", "\xF4\x90\x80\x80"}}, "{}"},
        WriteCase{"invalid key", {{"\xFF", std::int64_t{1}}}, "{}"}));

struct NumberCase {
    double value;
    const char* text;
};

// Plain digits run from 1e-6 to just below 1e21, with exponents outside: 1e-6 gives "0.000001",
// 1e-7 stays "1e-7". 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal is
// already ...992 before the call.
TEST(FormatWireNumber, shortestRoundTripWithPlainNotationInTheUsualRange) {
    const NumberCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {42.0, "42"},
        {42.5, "42.5"},
        {-7.25, "-7.25"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1735700000.9, "1735700000.9"},
        {9007199254740993.0, "9007199254740992"},
        {1e20, "100000000000000000000"},
        {123456789012345678901.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {-1.5e300, "-1.5e+300"},
        {1e-6, "0.000001"},
        {1.25e-6, "0.00000125"},
        {1e-7, "1e-7"},
        {-1.5e-7, "-1.5e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatWireNumber(c.value), c.text) << c.text;
    }
    EXPECT_EQ(formatWireNumber(kNaN), std::nullopt);
    EXPECT_EQ(formatWireNumber(kInf), std::nullopt);
}

// A mantissa without a point gains ".0", placed before the exponent if there is one: 1e21 becomes
// "1.0e+21".
TEST(FormatDecimalNumber, alwaysKeepsADigitAfterThePoint) {
    const NumberCase cases[] = {
        {1.0, "1.0"},   {0.0, "0.0"},      {0.42, "0.42"},     {-0.32, "-0.32"},
        {42.0, "42.0"}, {1e21, "1.0e+21"}, {1.5e-7, "1.5e-7"}, {-1e-7, "-1.0e-7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDecimalNumber(c.value), c.text) << c.text;
    }
    EXPECT_EQ(formatDecimalNumber(kNaN), std::nullopt);
}

TEST(FormatWireNumber, readsBackToTheSameDoubleForRandomBitPatterns) {
    // The fixed seed repeats the same 5000 patterns on every run, so a failure can be reproduced.
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 5000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        const auto text = formatWireNumber(value);
        // About one pattern in 2048 has all exponent bits set, which means NaN or infinity, so a
        // run meets a few of them.
        if (!std::isfinite(value)) {
            EXPECT_FALSE(text);
            continue;
        }
        ASSERT_TRUE(text);
        const double back = std::strtod(text->c_str(), nullptr);
        EXPECT_EQ(back, value) << *text;
        // With exceptions off, bad text gives a discarded value that is_number() rejects. This
        // catches spellings that strtod takes but JSON does not, such as "1.".
        const auto parsed = nlohmann::json::parse(*text, nullptr, false);
        EXPECT_TRUE(parsed.is_number()) << *text;
    }
}

TEST(TruncateToInt64, truncatesTowardZeroWithinSixtyFourBits) {
    // 2^63 is exact as a double and one more than the largest int64, so the range includes -2^63
    // but not 2^63.
    constexpr double kTwo63 = 9223372036854775808.0;
    EXPECT_EQ(truncateToInt64(1.9), 1);
    EXPECT_EQ(truncateToInt64(-1.9), -1);
    EXPECT_EQ(truncateToInt64(-0.5), 0);
    EXPECT_EQ(truncateToInt64(1736000000.9), 1736000000);
    EXPECT_EQ(truncateToInt64(-kTwo63), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(truncateToInt64(kTwo63), std::nullopt);
    // Doubles just below 2^63 are 1024 apart, so the largest one that fits is 9223372036854775808
    // - 1024.
    EXPECT_EQ(truncateToInt64(std::nextafter(kTwo63, 0.0)), 9223372036854774784);
    EXPECT_EQ(truncateToInt64(1e300), std::nullopt);
    EXPECT_EQ(truncateToInt64(-1e300), std::nullopt);
    EXPECT_EQ(truncateToInt64(kNaN), std::nullopt);
    EXPECT_EQ(truncateToInt64(-kInf), std::nullopt);
}

}  // namespace
}  // namespace nuvro::model
