#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::model {

/// The user-perceived characters (extended grapheme clusters) of UTF-8 `text`, as views into it.
/// Ill-formed bytes each count as one U+FFFD. Empty for an empty text.
std::vector<std::string_view> graphemeClusters(std::string_view text);

/// The number of bytes taken by the first `count` user-perceived characters of `text` (the whole
/// length when it has fewer).
std::size_t graphemePrefixBytes(std::string_view text, std::size_t count);

/// True for white space and line breaks: Unicode space, line and paragraph separators (Zs, Zl,
/// Zp, which include U+00A0 and U+2028), U+0009..U+000D and U+0085.
bool isWhiteSpaceOrNewline(char32_t codePoint);

/// `text` in upper (or lower) case by Unicode's full case mapping in the root locale, so the
/// result never depends on the user's language (no Turkish dotless i).
std::string caseMapped(std::string_view text, bool upper);

/// `text` without white space and line breaks at either end (code point by code point).
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace nuvro::model
