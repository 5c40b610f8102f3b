#include "model/json_parse.h"

namespace nuvro::model {

bool jsonNestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) {
                    return false;
                }
                break;
            case ']':
            case '}':
                --depth;  // below zero only in invalid JSON, which the parser refuses anyway
                break;
            default:
                break;
        }
    }
    return true;
}

std::optional<nlohmann::json> parseJSON(std::string_view text) {
    // The parser takes a NUL byte for the end of its input and would answer whatever came
    // before it; valid JSON holds no NUL anywhere, not even inside a string.
    if (text.find('\0') != std::string_view::npos || !jsonNestingWithin(text)) {
        return std::nullopt;
    }
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace nuvro::model
