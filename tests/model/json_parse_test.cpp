// The one door for JSON from outside: valid documents pass, documents nested too deep never get
// built (copying or printing them would recurse past the stack).
#include "model/json_parse.h"

#include "model/receive.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvro::model {
namespace {

std::string nested(int depth, char open = '[', char close = ']') {
    return std::string(static_cast<std::size_t>(depth), open) +
           std::string(static_cast<std::size_t>(depth), close);
}

TEST(ParseJSON, acceptsDocumentsUpToTheDepthLimit) {
    EXPECT_TRUE(parseJSON(nested(kMaxJSONDepth)));
    EXPECT_FALSE(parseJSON(nested(kMaxJSONDepth + 1)));
    // Objects count like arrays, and mixed nesting counts as one.
    std::string objects;
    for (int i = 0; i < kMaxJSONDepth; ++i) {
        objects += "{\"a\":";
    }
    objects += "1" + std::string(kMaxJSONDepth, '}');
    EXPECT_TRUE(parseJSON(objects));
    EXPECT_FALSE(parseJSON("[" + objects + "]"));
}

TEST(ParseJSON, bracketsInsideStringsDoNotCount) {
    const std::string brackets(10'000, '[');
    const auto parsed = parseJSON(R"({"a":")" + brackets + R"(\"[[","b":[1]})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["b"], nlohmann::json::array({1}));
}

TEST(ParseJSON, refusesAHundredThousandLevelsAndInvalidText) {
    const std::string deep = R"({"claudeAiOauth":{"accessToken":"a"},"x":)" + nested(100'000) + "}";
    EXPECT_FALSE(parseJSON(deep));
    EXPECT_FALSE(jsonNestingWithin(deep));
    EXPECT_FALSE(parseJSON(""));
    EXPECT_FALSE(parseJSON("{"));
    EXPECT_FALSE(parseJSON("\xff"));
    // Found by fuzzing: the parser stops at a NUL byte and answered what came before it.
    EXPECT_FALSE(parseJSON(std::string("{\"a\":1}\0 trailing text", 22)));
    EXPECT_FALSE(parseJSON(std::string("{}\0\xec", 4)));
    EXPECT_FALSE(parseJSON(std::string("{\"a\":\"x\0y\"}", 12)));
    EXPECT_EQ(parseJSON("[]"), nlohmann::json::array());
}

TEST(ParseJSON, aDeepDeviceLineIsOnlyText) {
    const std::string line = R"({"t":"st","x":)" + nested(4000) + "}";
    EXPECT_TRUE(std::holds_alternative<TextLine>(classifyLine(line)));
}

}  // namespace
}  // namespace nuvro::model
