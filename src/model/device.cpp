/*
 * Folds a JSON status reply into a DeviceStat. Each wanted key passes through a reader that yields
 * a value only when the key is present and of a fitting kind, and apply then overwrites the field
 * or leaves it as it was. Replies can therefore be partial, and earlier values survive until a
 * usable one arrives. The value of "t" decides which group of fields a reply may touch.
 */
#include "model/device.h"

#include "model/json_writer.h"

#include <cmath>
#include <limits>

namespace nuvro::model {

namespace {

using json = nlohmann::json;

// The pointer leads into `object` itself, so it holds only while that object lives and is not
// changed. Null stands for both a missing key and a value that is not an object.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// number: a finite JSON number (integers included); true/false, texts and the rest are missing.
std::optional<double> readNumber(const json& reply, const char* key) {
    const json* v = member(reply, key);
    if (v == nullptr || !v->is_number()) {
        return std::nullopt;
    }
    const double d = v->get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// integer: the number truncated toward zero; whole JSON integers are taken exactly rather than
// through a double, which would round values near the 64-bit limits.
std::optional<std::int64_t> readInteger(const json& reply, const char* key) {
    const json* v = member(reply, key);
    if (v == nullptr) {
        return std::nullopt;
    }
    // The library counts unsigned numbers as integers too, so the second test keeps them for the
    // range check below.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        return v->get<std::int64_t>();
    }
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        // A value above 2^63 - 1 would turn negative in the cast, so it counts as missing.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    // What remains is a fraction or exponent number, or no number at all, which readNumber
    // refuses: 7.9 gives 7 and -7.9 gives -7.
    const auto d = readNumber(reply, key);
    return d ? truncateToInt64(*d) : std::nullopt;
}

std::optional<bool> readFlag(const json& reply, const char* key) {
    const auto d = readNumber(reply, key);
    if (!d) {
        return std::nullopt;
    }
    return *d != 0;  // -0 compares equal to 0
}

std::optional<std::string> readText(const json& reply, const char* key) {
    const json* v = member(reply, key);
    if (v == nullptr || !v->is_string()) {
        return std::nullopt;
    }
    return v->get<std::string>();
}

// Works for plain and optional fields alike: assigning a value to an optional field also marks it
// as reported. An absent result never clears a field.
template <typename T, typename Read>
void apply(T& field, const json& reply, const char* key, Read read) {
    if (auto value = read(reply, key)) {
        field = std::move(*value);
    }
}

}  // namespace

DeviceStat defaultStat() {
    return DeviceStat{};
}

DeviceStat applyStatReply(DeviceStat s, const nlohmann::json& reply) {
    if (!reply.is_object()) {
        return s;
    }
    const json* type = member(reply, "t");
    // The kind is checked before get_ref, which must not be asked for a string on any other kind
    // of value.
    if (type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "st") {
        apply(s.hasBattery, reply, "bat", readFlag);
        apply(s.pct, reply, "pct", readNumber);
        apply(s.charging, reply, "chg", readFlag);
        apply(s.usb, reply, "usb", readFlag);
        apply(s.full, reply, "full", readFlag);
        apply(s.hours, reply, "hrs", readNumber);
        apply(s.health, reply, "health", readInteger);
        apply(s.cycles, reply, "cyc", readNumber);
        apply(s.bright, reply, "bright", readInteger);
        apply(s.night, reply, "night", readFlag);
        apply(s.nightStart, reply, "ns", readInteger);
        apply(s.nightEnd, reply, "ne", readInteger);
        apply(s.sound, reply, "sound", readFlag);
        apply(s.personality, reply, "pers", readInteger);
        apply(s.standby, reply, "standby", readInteger);
        apply(s.screen, reply, "screen", readText);
        apply(s.mood, reply, "mood", readText);
        return s;
    }
    // Reached for any object whose "t" is not "st", including one with no "t" at all.
    apply(s.faceDown, reply, "fdown", readFlag);
    apply(s.board, reply, "board", readText);
    return s;
}

}  // namespace nuvro::model
