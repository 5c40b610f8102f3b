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

/// `text` with the ASCII letters A-Z in lower case and every other byte as it is, whatever the
/// locale: for names the program itself matches (file extensions, URL schemes, header names).
std::string asciiLowered(std::string_view text);

/// `text` without white space and line breaks at either end (code point by code point).
std::string_view trimWhiteSpace(std::string_view text);

/// `text` without spaces and tabs at either end (nothing else is trimmed).
std::string_view trimSpacesAndTabs(std::string_view text);

/// The first `count` user-perceived characters of `text` (all of it when it has fewer).
std::string_view firstCharacters(std::string_view text, std::size_t count);

/// The letters and digits of any script in `text`, the combining marks that follow a kept
/// character (an accent stays on its letter), and the characters of `extra`; everything else,
/// ill-formed bytes included, is dropped. The one filter for names and kinds taken from outside.
std::string keepNameCharacters(std::string_view text, std::u32string_view extra);

/// `text` with every control character (C0, DEL and C1: U+0000..U+001F, U+007F..U+009F) written
/// as "\u00XX" (lower-case hex), so text from outside can neither start a line of its own nor
/// drive the terminal that shows it. Ill-formed bytes become U+FFFD.
std::string escapeControls(std::string_view text);

}  // namespace nuvro::model
