#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::model {

/// Standard base64 (alphabet "A-Za-z0-9+/") with "=" padding and no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);

/// The bytes of a standard padded base64 text; absent when `text` is not exactly that (a length
/// that is not a multiple of 4, a character outside the alphabet, misplaced or missing padding,
/// or padding over non-zero bits). The empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace nuvro::model
