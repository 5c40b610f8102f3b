/*
 * Takes raw bytes from the device to typed events. LineFramer keeps unfinished input between calls
 * and hands out cleaned lines; classifyLine then sorts a line by its "t" value, and readHello
 * picks the fields out of a greeting. The two log helpers turn a line into printable text and play
 * no part in the sorting.
 */
#include "model/receive.h"

#include "model/json_parse.h"
#include "model/unicode_text.h"
#include "model/utf8.h"

namespace nuvro::model {

namespace {

using json = nlohmann::json;

constexpr std::size_t kLoggedCharacters = 200;

HelloEvent readHello(const json& object) {
    HelloEvent hello;
    if (const auto fw = object.find("fw"); fw != object.end() && fw->is_string()) {
        hello.firmware = fw->get<std::string>();
    }
    if (const auto bat = object.find("bat"); bat != object.end()) {
        if (bat->is_boolean()) {
            hello.hasBattery = bat->get<bool>();
        } else if (bat->is_number()) {
            hello.hasBattery = bat->get<double>() != 0;
        }
    }
    if (const auto icons = object.find("icons"); icons != object.end() && icons->is_string()) {
        const auto characters = graphemeClusters(icons->get_ref<const std::string&>());
        if (characters.size() == 2) {
            std::string states;
            for (const std::string_view c : characters) {
                // The whole cluster is compared, so a "1" carrying a combining mark yields '?'.
                states += c == "1" ? '1' : (c == "0" ? '0' : '?');
            }
            hello.icons = std::move(states);
        }
    }
    return hello;
}

}  // namespace

std::vector<std::string> LineFramer::feed(std::string_view bytes) {
    buffer_.append(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = buffer_.find('\n'); end != std::string::npos;
         end = buffer_.find('\n', start)) {
        // Decoding waits for the complete line, so a character split between two calls is joined
        // in the buffer first and not mistaken for ill-formed bytes.
        const std::string decoded =
            repairUTF8(std::string_view(buffer_).substr(start, end - start));
        const std::string_view trimmed = trimWhiteSpace(decoded);
        if (!trimmed.empty()) {
            lines.emplace_back(trimmed);
        }
        start = end + 1;
    }
    // Removing the consumed part once, after the loop, keeps `start` and `end` valid throughout
    // it. The size check must follow, so that it measures only the unfinished rest.
    buffer_.erase(0, start);
    if (buffer_.size() > kMaxPending) {
        buffer_.clear();
    }
    return lines;
}

DeviceEvent classifyLine(const std::string& line) {
    // Free text is settled here without running the parser.
    if (line.empty() || line.front() != '{') {
        return TextLine{line};
    }
    auto parsed = parseJSON(line);
    if (!parsed || !parsed->is_object()) {
        return TextLine{line};
    }
    json object = std::move(*parsed);
    const auto type = object.find("t");
    if (type == object.end() || !type->is_string()) {
        return IgnoredJSON{};
    }
    const auto& t = type->get_ref<const std::string&>();
    if (t == "hi") {
        return readHello(object);
    }
    if (t == "st" || t == "st2") {
        // Must be worked out before the move below, because `t` refers to a string inside
        // `object`.
        const bool second = t == "st2";
        return StatusEvent{std::move(object), second};
    }
    if (t == "pong") {
        return PongEvent{};
    }
    return IgnoredJSON{};
}

std::string deviceTextLogMessage(std::string_view line) {
    // The cut comes before the escaping, so an escape is never split, though the logged text can
    // exceed 200 characters.
    return "NUVRO: " + escapeControls(line.substr(0, graphemePrefixBytes(line, kLoggedCharacters)));
}

std::string deviceHelloLogMessage(std::string_view line) {
    return "NUVRO says: " + escapeControls(line);
}

}  // namespace nuvro::model
