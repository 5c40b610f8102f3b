#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace nuvro::model {

/// The deepest nesting of arrays and objects accepted in a document from outside. Real documents
/// nest a handful of levels; copying or printing a value runs recursively, so a document nested
/// far deeper would overflow the stack.
inline constexpr int kMaxJSONDepth = 256;

/// True when no array or object in `text` lies more than `limit` levels deep (brackets inside
/// strings do not count). One pass, no allocation; meaningful for valid JSON, and never true for
/// a valid document that nests deeper.
bool jsonNestingWithin(std::string_view text, int limit = kMaxJSONDepth);

/// Every JSON document the program reads from outside goes through here: the one value in
/// `text`, or absent when it is not valid JSON (ill-formed UTF-8 and NUL bytes included) or nests
/// deeper than `kMaxJSONDepth`. A document that is refused was never built, so nothing recursive
/// ever runs on it. Pure; safe from any thread.
std::optional<nlohmann::json> parseJSON(std::string_view text);

}  // namespace nuvro::model
