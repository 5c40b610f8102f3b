#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuvro::model {

/// One code point read from the front of a byte range.
struct DecodedChar {
    char32_t codePoint;  ///< U+FFFD when the bytes do not start a well-formed sequence.
    std::size_t
        length;  ///< Bytes consumed: the sequence, or its maximal ill-formed subpart (>= 1).
    bool valid;  ///< False when `codePoint` stands in for ill-formed bytes.
};

/// Decodes the code point at the front of `bytes` (which must not be empty). Ill-formed input is
/// consumed one maximal subpart at a time, as the Unicode standard recommends.
DecodedChar decodeUTF8(std::string_view bytes);

/// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing past
/// U+10FFFF, no truncated sequence.
bool isValidUTF8(std::string_view text);

/// `bytes` as well-formed UTF-8, each maximal ill-formed subpart replaced by U+FFFD.
std::string repairUTF8(std::string_view bytes);

/// Appends `codePoint` to `out` as UTF-8 (the caller passes a Unicode scalar value).
void appendUTF8(std::string& out, char32_t codePoint);

}  // namespace nuvro::model
