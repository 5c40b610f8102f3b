/*
 * Turns one received line into replies, notes and state changes. A line that starts with "{" is
 * parsed as JSON and routed by its "t"; other text is split into a verb and an argument. Both
 * routes fill the same Reaction and update the status, which the "st" and "st2" builders read
 * back, so a setting shows up in the next status reply. Icon pieces go to one slot per provider,
 * and host data such as usage or time is stored as raw text, not interpreted.
 */
#include "sim/device.h"

#include "model/base64.h"
#include "model/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace nuvro::sim {
namespace {

using model::WireFields;
using model::writeWireJSON;

// The position is the value stored in the status and sent as "pers": "pers cheeky" stores 1.
// Reordering the names would change the numbers the host receives.
constexpr std::array<std::string_view, 3> kPersonalities{"calm", "cheeky", "dramatic"};

// Booleans travel as the numbers 1 and 0, not as JSON true and false.
std::int64_t flag(bool value) {
    return value ? 1 : 0;
}

// An integer member; booleans, fractions, texts and values beyond 64 bits count as missing.
std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    // The unsigned test has to come first, because nlohmann also answers true to
    // is_number_integer() for unsigned values. Without it 9223372036854775808, one above the
    // 64-bit signed maximum, would turn negative instead of counting as missing.
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    return std::nullopt;
}

// The whole text must be one decimal number. "12" gives 12, while "", "12x", " 12", "+12" and
// values that overflow 64 bits give nothing; from_chars skips no blanks and takes no plus sign.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> onOff(std::string_view word) {
    if (word == "on") {
        return true;
    }
    if (word == "off") {
        return false;
    }
    return std::nullopt;
}

// substr() cuts at the end of the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// This order is also the order of the characters in the icon state strings, both in the
// configuration and in "hi". Changing it would swap the providers there.
std::size_t slotIndex(model::Provider provider) {
    return provider == model::Provider::claude ? 0 : 1;
}

}  // namespace

Device::Device(const DeviceConfig& config) : config_(config), stat_(model::defaultStat()) {
    stat_.hasBattery = config.battery;
    if (config.battery) {
        // A battery that is charging from the USB cable, most of the way full.
        stat_.pct = 87;
        stat_.charging = true;
        stat_.hours = 1.5;
        stat_.health = 97;
        stat_.cycles = 14;
    }
    stat_.screen = "home";
    stat_.mood = "happy";
    stat_.faceDown = true;
    stat_.board = "sim";
    for (model::Provider provider : model::kProviders) {
        std::size_t i = slotIndex(provider);
        // A missing character or one other than '1' leaves the slot without a custom icon: "01"
        // marks only the second slot, "1" only the first. The slot is marked as shown but has no
        // picture, so its bitmap stays all zero.
        if (i < config.icons.size() && config.icons[i] == '1') {
            icons_[i].assumeShown();
        }
    }
}

// Each bad line ends in a note and an empty reply list, never in an exception. The test looks at
// the very first character, so a JSON line with a blank in front would be taken for a command.
Reaction Device::handleLine(std::string_view line) {
    Reaction reaction;
    if (startsWith(line, "{")) {
        // The last argument turns exceptions off; a syntax error then yields a discarded value,
        // which is tested below.
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            reaction.notes.emplace_back("ignored: not a JSON object");
        } else if (auto t = parsed.find("t"); t == parsed.end() || !t->is_string()) {
            reaction.notes.emplace_back("ignored: no \"t\"");
        } else {
            handleJSON(t->get<std::string>(), parsed, line, reaction);
        }
    } else {
        handleCommand(line, reaction);
    }
    return reaction;
}

// `line` is the parsed object and `text` the same line as received. Recording uses `text`, so the
// stored copy keeps the host's spacing and key order.
void Device::handleJSON(const std::string& type, const nlohmann::json& line, std::string_view text,
                        Reaction& reaction) {
    if (type == "hello") {
        // A greeting also ends the "bye" screen left by an earlier session.
        stat_.screen = "home";
        reaction.greeting = true;
        reaction.replies.push_back(hiLine());
    } else if (type == "ping") {
        reaction.replies.push_back(writeWireJSON(WireFields{{"t", std::string("pong")}}));
    } else if (type == "stat") {
        // One request gets two replies, and the host receives "st" before "st2".
        reaction.replies.push_back(statLine());
        reaction.replies.push_back(stat2Line());
    } else if (type == "cfg") {
        handleConfig(line, reaction);
    } else if (type == "icon") {
        handleIcon(line, reaction);
    } else if (type == "usage") {
        auto p = line.find("p");
        // The type test must come before get_ref(), which throws when the value is not a string.
        auto provider = p != line.end() && p->is_string()
                            ? model::providerFrom(p->get_ref<const std::string&>())
                            : std::nullopt;
        if (!provider) {
            reaction.notes.emplace_back("usage ignored: unknown provider");
            return;
        }
        // The provider is part of the key, so a usage line for one does not replace the line kept
        // for the other.
        recorded_["usage " + std::string(model::rawValue(*provider))] = std::string(text);
    } else if (type == "time" || type == "plan" || type == "scopes" || type == "sess") {
        // Only the latest line of each type is kept, and members other than "t" are not checked.
        recorded_[type] = std::string(text);
    } else if (type == "bye") {
        recorded_[type] = std::string(text);
        stat_.screen = "bye";
        reaction.notes.emplace_back("the host said goodbye");
    } else {
        reaction.notes.emplace_back("ignored: unknown \"t\"");
    }
}

// Each key is handled on its own, and an absent or unusable one leaves its setting as it was. With
// "ns":22 and "ne":24 the window starts at 22 and keeps its old end.
void Device::handleConfig(const nlohmann::json& line, Reaction& reaction) {
    if (auto night = integerMember(line, "night")) {
        // Any integer other than 0 switches night mode on. A JSON true is no integer here and
        // changes nothing.
        stat_.night = *night != 0;
        reaction.notes.push_back(std::string("night mode ") + (stat_.night ? "on" : "off"));
    }
    auto hour = [&](const char* key) -> std::optional<std::int64_t> {
        auto value = integerMember(line, key);
        // Hours run from 0 to 23; 24 counts as missing, not as midnight.
        return value && *value >= 0 && *value <= 23 ? value : std::nullopt;
    };
    auto start = hour("ns");
    auto end = hour("ne");
    if (start) {
        stat_.nightStart = *start;
    }
    if (end) {
        stat_.nightEnd = *end;
    }
    // The note gives both ends of the window, including one that this line did not change.
    if (start || end) {
        reaction.notes.push_back("night window " + std::to_string(stat_.nightStart) + "-" +
                                 std::to_string(stat_.nightEnd));
    }
}

// The checks run in a fixed order: provider, then "clear", then the piece. The outcome is left in
// the Reaction, whose iconCompleted or iconCleared tells the caller which provider's picture
// changed.
void Device::handleIcon(const nlohmann::json& line, Reaction& reaction) {
    auto p = line.find("p");
    std::optional<model::Provider> provider;
    if (p != line.end() && p->is_string()) {
        provider = model::providerFrom(p->get_ref<const std::string&>());
    }
    if (!provider) {
        reaction.notes.emplace_back("icon ignored: unknown provider");
        return;
    }
    std::string name(model::rawValue(*provider));
    IconSlot& slot = icons_[slotIndex(*provider)];
    // A nonzero "clear" wins over any piece in the same line, whose "o" and "d" are then not
    // looked at. With "clear":0 the line is treated as a normal piece. Fractions count too, unlike
    // in the integer members.
    if (auto clear = line.find("clear");
        clear != line.end() && clear->is_number() && clear->get<double>() != 0) {
        slot.clear();
        reaction.iconCleared = provider;
        reaction.notes.push_back("icon " + name + " cleared");
        return;
    }
    auto offset = integerMember(line, "o");
    auto data = line.find("d");
    std::optional<std::vector<std::uint8_t>> bytes;
    if (data != line.end() && data->is_string()) {
        bytes = model::base64Decode(data->get_ref<const std::string&>());
    }
    // Without a usable offset or data the slot is not touched, so an upload in progress keeps the
    // pieces it has.
    PieceResult result = offset && bytes ? slot.addPiece(*offset, *bytes) : PieceResult::rejected;
    // A piece that is merely stored leaves no note; only rejection and completion are reported.
    if (result == PieceResult::rejected) {
        reaction.notes.push_back("icon " + name + " piece rejected");
    } else if (result == PieceResult::completed) {
        reaction.iconCompleted = provider;
        reaction.notes.push_back("icon " + name + " complete");
    }
}

// Splits at the first space: "bright 128" gives the verb "bright" and the argument "128". Branches
// that accept their argument return at once. A known verb with a bad argument, such as "bright
// 300" or "sound loud", therefore falls through to the same note as an unknown verb and changes
// nothing.
void Device::handleCommand(std::string_view line, Reaction& reaction) {
    auto space = line.find(' ');
    // With no space found, the count is npos and the verb is the whole line.
    std::string_view verb = line.substr(0, space);
    std::string_view argument = space == std::string_view::npos ? "" : line.substr(space + 1);
    if (verb == "bright") {
        auto level = parseInteger(argument);
        if (level && *level >= 0 && *level <= 255) {
            stat_.bright = *level;
            reaction.notes.push_back("brightness " + std::to_string(*level));
            return;
        }
    } else if (verb == "pers") {
        for (std::size_t i = 0; i < kPersonalities.size(); ++i) {
            if (argument == kPersonalities[i]) {
                stat_.personality = static_cast<std::int64_t>(i);
                reaction.notes.push_back("personality " + std::string(argument));
                return;
            }
        }
    } else if (verb == "sound") {
        if (auto on = onOff(argument)) {
            stat_.sound = *on;
            reaction.notes.push_back("sound " + std::string(argument));
            return;
        }
    } else if (verb == "imu" && startsWith(argument, "facedown ")) {
        // 9 is the length of "facedown " with its space, so "facedown off" leaves "off".
        if (auto on = onOff(argument.substr(9))) {
            stat_.faceDown = *on;
            reaction.notes.push_back("face-down sleep " + std::string(argument.substr(9)));
            return;
        }
    } else if (verb == "g" && !argument.empty()) {
        // A gesture is only noted; it changes no status field.
        reaction.notes.push_back("gesture " + std::string(argument));
        return;
    }
    reaction.notes.emplace_back("ignored: unknown command");
}

// The flags are derived from the percentage, not taken as given. setBattery(104, true, 0) stores
// 100 percent, full, not charging and on USB.
void Device::setBattery(double pct, bool charging, double hours) {
    if (!stat_.hasBattery) {
        return;
    }
    stat_.pct = std::clamp(pct, 0.0, 100.0);
    // This must be set before the next two lines, which read it: a full battery no longer charges
    // but still counts as plugged in.
    stat_.full = stat_.pct >= 100;
    stat_.charging = charging && !stat_.full;
    stat_.usb = charging || stat_.full;
    stat_.hours = hours;
}

// Waking acts only if the mood is "sleeping". Calling it with false on a device that is awake
// keeps the current screen, for instance "bye".
void Device::setAsleep(bool asleep) {
    if (asleep) {
        stat_.screen = "standby";
        stat_.mood = "sleeping";
    } else if (stat_.mood == "sleeping") {
        stat_.screen = "home";
        stat_.mood = "happy";
    }
}

// The icon states are read from the slots at the time of the call, so a later greeting reflects
// icons completed or cleared since the start.
std::string Device::hiLine() const {
    return writeWireJSON(WireFields{{"bat", flag(config_.battery)},
                                    {"fw", config_.firmware},
                                    {"icons", iconStates()},
                                    {"t", std::string("hi")}});
}

std::string Device::statLine() const {
    return writeWireJSON(WireFields{{"bat", flag(stat_.hasBattery)},
                                    {"pct", stat_.pct},
                                    {"chg", flag(stat_.charging)},
                                    {"usb", flag(stat_.usb)},
                                    {"full", flag(stat_.full)},
                                    {"hrs", stat_.hours},
                                    {"health", stat_.health},
                                    {"cyc", stat_.cycles},
                                    {"bright", stat_.bright},
                                    {"night", flag(stat_.night)},
                                    {"ns", stat_.nightStart},
                                    {"ne", stat_.nightEnd},
                                    {"sound", flag(stat_.sound)},
                                    {"pers", stat_.personality},
                                    {"standby", stat_.standby},
                                    {"screen", stat_.screen},
                                    {"mood", stat_.mood},
                                    {"t", std::string("st")}});
}

// Both members are optional in the status and are left out when absent, rather than sent with a
// made-up default.
std::string Device::stat2Line() const {
    WireFields fields{{"t", std::string("st2")}};
    if (stat_.faceDown) {
        fields["fdown"] = flag(*stat_.faceDown);
    }
    if (stat_.board) {
        fields["board"] = *stat_.board;
    }
    return writeWireJSON(fields);
}

// One character per slot in slot order: with only the second icon shown the result is "01".
std::string Device::iconStates() const {
    std::string states;
    for (const IconSlot& slot : icons_) {
        states += slot.shown() ? '1' : '0';
    }
    return states;
}

// The reference points into the device, so it shows later uploads and must not outlive the device.
const IconSlot& Device::icon(model::Provider provider) const {
    return icons_[slotIndex(provider)];
}

std::optional<std::string> Device::lastRecorded(const std::string& kind) const {
    auto it = recorded_.find(kind);
    if (it == recorded_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace nuvro::sim
