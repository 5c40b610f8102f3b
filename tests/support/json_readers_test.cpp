/*
 * Checks how loosely typed JSON becomes optional C++ values: numbers, timestamps in seconds,
 * texts, object members and whole documents. Tables of cases are run through a reader in a loop,
 * with a trace naming the row that failed. The value readers take a pointer, and both a null
 * pointer and a value of the wrong kind give an empty optional. That is why the result of
 * jsonMember can go straight into jsonNumber or jsonText without a check in between.
 */
#include "support/json_readers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace nuvro::support {
namespace {

using nlohmann::json;

struct ValueCase {
    const char* name;
    json value;
    // An empty optional means the reader must refuse the value, which differs from reading it as
    // 0.0.
    std::optional<double> expected;
};

// Presence is compared first. A failed ASSERT_EQ returns from this helper alone, which is enough
// to keep the dereference below from touching an empty optional, while the caller's loop goes on
// to its next row.
void expectSame(const std::optional<double>& actual, const std::optional<double>& expected) {
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (expected) {
        EXPECT_DOUBLE_EQ(*actual, *expected);
    }
}

TEST(JsonNumber, readsOnlyFiniteJsonNumbers) {
    // The unsigned row, 1.8e19, is above the largest signed 64-bit integer (about 9.22e18) but
    // still fits an unsigned one, so a reader going through int64_t would get it wrong. NaN and
    // infinity stay floating-point values inside a json object and turn into null only when
    // written out, so the reader has to test for them itself.
    const ValueCase cases[] = {
        {"true", json(true), std::nullopt},
        {"false", json(false), std::nullopt},
        {"zero", json(0), 0.0},
        {"fraction", json(12.5), 12.5},
        {"negative integer", json(-7), -7.0},
        {"large unsigned", json(18'000'000'000'000'000'000u), 1.8e19},
        {"text holding a number", json("12.5"), std::nullopt},
        {"null", json(nullptr), std::nullopt},
        {"array", json::array({1}), std::nullopt},
        {"object", json::object({{"a", 1}}), std::nullopt},
        {"not a number", json(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
        {"infinity", json(std::numeric_limits<double>::infinity()), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSame(jsonNumber(&c.value), c.expected);
    }
    EXPECT_FALSE(jsonNumber(nullptr));
}

TEST(JsonTimestamp, acceptsNumbersWithinTheYears2020To2100) {
    // Numbers above 1e12 count as milliseconds and are divided by 1000; the range is checked on
    // the resulting seconds. So 1'735'689'600'123 gives 1'735'689'600.123, while 4'102'444'801'000
    // gives 4'102'444'801, one second past the upper bound, and is refused. Both bounds,
    // 1'577'836'800 and 4'102'444'800, are themselves accepted.
    const ValueCase cases[] = {
        {"milliseconds", json(1'735'689'600'000.0), 1'735'689'600.0},
        {"integer milliseconds", json(1'735'689'600'123), 1'735'689'600.123},
        {"seconds", json(1'735'689'600), 1'735'689'600.0},
        {"before 2020", json(1000), std::nullopt},
        {"after 2100", json(5'000'000'000.0), std::nullopt},
        {"first instant of 2020", json(1'577'836'800), 1'577'836'800.0},
        {"just before 2020", json(1'577'836'799.9), std::nullopt},
        {"first instant of 2100", json(4'102'444'800), 4'102'444'800.0},
        {"just after 2100", json(4'102'444'800.5), std::nullopt},
        // 1e12 itself is read as seconds, far beyond 2100.
        {"exactly 1e12", json(1'000'000'000'000.0), std::nullopt},
        {"milliseconds after 2100", json(4'102'444'801'000.0), std::nullopt},
        {"true", json(true), std::nullopt},
        {"infinity", json(std::numeric_limits<double>::infinity()), std::nullopt},
        {"empty text", json(""), std::nullopt},
        {"object", json::object(), std::nullopt},
        {"array", json::array(), std::nullopt},
        {"null", json(nullptr), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSame(jsonTimestamp(&c.value), c.expected);
    }
    EXPECT_FALSE(jsonTimestamp(nullptr));
}

TEST(JsonTimestamp, readsInternetDateTimeTexts) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // The offset is subtracted to reach UTC: midnight at +09:00 is 32'400 seconds earlier,
    // 1'735'689'600 - 32'400 = 1'735'657'200, and 19:30 at -04:30 is midnight UTC of the next day.
    // Seconds and a zone are required, the zone needs its colon, and spaces around the text are
    // not trimmed. 2024-02-29 passes and 2025-02-29 fails, so the day is checked against the month
    // and year.
    const Case cases[] = {
        {"2025-01-01T00:00:00.123Z", 1'735'689'600.123},
        {"2025-01-01T00:00:00Z", 1'735'689'600.0},
        {"2025-01-01T00:00:00+09:00", 1'735'657'200.0},
        {"2024-12-31T19:30:00-04:30", 1'735'689'600.0},
        {"2025-01-01T00:00:00.5+00:00", 1'735'689'600.5},
        {"2024-02-29T12:00:00Z", 1'709'208'000.0},
        {"1970-01-01T00:00:00Z", 0.0},
        {"1969-12-31T23:59:59Z", -1.0},
        // Texts are not held to the 2020..2100 range numbers are.
        {"2200-01-01T00:00:00Z", 7'258'118'400.0},
        {"2025-01-01T00:00:00.123456789123Z", 1'735'689'600.123456789},
        {"2025-01-01", std::nullopt},
        {"2025-01-01T00:00:00", std::nullopt},
        {"2025-01-01T00:00Z", std::nullopt},
        {"2025-01-01 00:00:00Z", std::nullopt},
        {"2025-01-01T00:00:00.Z", std::nullopt},
        {"2025-01-01T00:00:00+0900", std::nullopt},
        {"2025-01-01T00:00:00+09", std::nullopt},
        {"2025-01-01T00:00:00Z ", std::nullopt},
        {" 2025-01-01T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-01-01T24:00:00Z", std::nullopt},
        {"2025-01-01T00:60:00Z", std::nullopt},
        {"2025-1-01T00:00:00Z", std::nullopt},
        {"+2025-01-01T00:00:00Z", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const json value = c.text;
        expectSame(jsonTimestamp(&value), c.expected);
    }
}

TEST(JsonText, readsOnlyStrings) {
    const json text = "pro";
    // An empty string is still a string: it reads as a present, empty text and not as an absent
    // one.
    const json empty = "";
    const json number = 5;
    EXPECT_EQ(jsonText(&text), "pro");
    EXPECT_EQ(jsonText(&empty), "");
    EXPECT_FALSE(jsonText(&number));
    EXPECT_FALSE(jsonText(nullptr));
}

TEST(JsonMember, findsMembersOfObjectsOnly) {
    const json object = {{"five_hour", {{"utilization", 12}}}, {"plan", nullptr}};
    const json* window = jsonMember(object, "five_hour");
    ASSERT_NE(window, nullptr);
    // If the member were missing, jsonMember would pass on a null pointer and jsonNumber would
    // give an empty optional, which does not equal 12.0.
    EXPECT_EQ(jsonNumber(jsonMember(*window, "utilization")), 12.0);
    // A member holding null is present; what it holds is for the value reader to judge.
    ASSERT_NE(jsonMember(object, "plan"), nullptr);
    EXPECT_FALSE(jsonText(jsonMember(object, "plan")));
    EXPECT_EQ(jsonMember(object, "seven_day"), nullptr);
    // The array does contain an object with this key, but the lookup does not descend into
    // elements.
    EXPECT_EQ(jsonMember(json::array({object}), "five_hour"), nullptr);
    EXPECT_EQ(jsonMember(json("five_hour"), "five_hour"), nullptr);
}

TEST(ParseJSONObject, returnsOnlyTopLevelObjects) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<json> expected;
    };
    // A parsed value is not enough: arrays, numbers and texts are valid JSON and still give an
    // empty optional. The whole text must be one object, so "{}{}" and "{} x" fail although each
    // begins with a complete one, while white space on either side is allowed. The bytes 0xff and
    // 0xfe occur in no valid UTF-8 text.
    const Case cases[] = {
        {"empty object", "{}", json::object()},
        {"object", R"({"a": [1, 2], "b": "x"})", json{{"a", {1, 2}}, {"b", "x"}}},
        {"surrounding white space", " \n{\"a\":1}\t", json{{"a", 1}}},
        {"array", "[1, 2]", std::nullopt},
        {"number", "12", std::nullopt},
        {"text", "\"{}\"", std::nullopt},
        {"empty text", "", std::nullopt},
        {"truncated", R"({"a": 1)", std::nullopt},
        {"trailing garbage", "{} x", std::nullopt},
        {"invalid UTF-8 inside a string", "{\"a\": \"\xff\xfe\"}", std::nullopt},
        {"two objects", "{}{}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseJSONObject(c.text), c.expected);
    }
}

}  // namespace
}  // namespace nuvro::support
