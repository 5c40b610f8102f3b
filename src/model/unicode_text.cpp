/*
 * Text helpers that work on UTF-8 by code point or by grapheme cluster, the unit a reader sees as
 * one character. Cluster work runs through GraphemeWalker, which wraps an ICU break iterator kept
 * per thread and falls back to single code points when ICU cannot provide one. The other helpers
 * mostly peel code points off the front of a shrinking view with decodeUTF8, while case mapping is
 * left to ICU. Functions returning views point into the caller's text, which must outlive them.
 */
#include "model/unicode_text.h"

#include "model/utf8.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

namespace nuvro::model {

namespace {

// Walks the grapheme boundaries of a UTF-8 text; boundaries are byte offsets into it.
class GraphemeWalker {
public:
    // Nothing is copied, so `text` must stay alive and unchanged while the walker is used. A
    // failure at any step leaves iterator_ null, which switches next() to its fallback.
    explicit GraphemeWalker(std::string_view text) : text_(text) {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&utext_, text.data(), static_cast<int64_t>(text.size()), &status);
        opened_ = U_SUCCESS(status);
        iterator_ = opened_ ? cachedIterator() : nullptr;
        if (iterator_ != nullptr) {
            iterator_->setText(&utext_, status);
            if (U_FAILURE(status)) {
                iterator_ = nullptr;
            }
        }
    }
    ~GraphemeWalker() {
        // Closed only after a successful open, and even if the iterator could not be set up
        // afterwards.
        if (opened_) {
            utext_close(&utext_);
        }
    }
    // A copy would close the same UText a second time.
    GraphemeWalker(const GraphemeWalker&) = delete;
    GraphemeWalker& operator=(const GraphemeWalker&) = delete;

    /// The next boundary after the current one, or npos at the end.
    std::size_t next() {
        if (iterator_) {
            const int32_t b = iterator_->next();
            return b == icu::BreakIterator::DONE ? npos : static_cast<std::size_t>(b);
        }
        // Without ICU data, fall back to one character per code point.
        if (position_ >= text_.size()) {
            return npos;
        }
        // The loop in a caller ends only because each step moves forward, which relies on
        // decodeUTF8 reporting a length of at least one.
        position_ += decodeUTF8(text_.substr(position_)).length;
        return position_;
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::string_view text_;
    UText utext_ = UTEXT_INITIALIZER;
    bool opened_ = false;
    // Borrowed from the thread's cache and not to be deleted here; null selects the fallback.
    icu::BreakIterator* iterator_ = nullptr;
    std::size_t position_ = 0;

    // Making an iterator costs far more than walking a short line, so each thread keeps one.
    // Walkers never nest, and each walker points it at its own text before use.
    static icu::BreakIterator* cachedIterator() {
        // The initialiser runs once per thread, so a failure is remembered as well and that thread
        // stays with the fallback.
        thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::BreakIterator> made(
                icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            return U_SUCCESS(status) ? std::move(made) : nullptr;
        }();
        return iterator.get();
    }
};

}  // namespace

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> clusters;
    if (text.empty()) {
        return clusters;
    }
    GraphemeWalker walker(text);
    std::size_t start = 0;
    // The walker does not report offset 0, so the first boundary is already the end of the first
    // cluster.
    for (std::size_t end = walker.next(); end != GraphemeWalker::npos; end = walker.next()) {
        if (end > start) {
            clusters.push_back(text.substr(start, end - start));
            start = end;
        }
    }
    return clusters;
}

std::size_t graphemePrefixBytes(std::string_view text, std::size_t count) {
    if (text.empty() || count == 0) {
        return 0;
    }
    GraphemeWalker walker(text);
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count; ++taken) {
        const std::size_t next = walker.next();
        if (next == GraphemeWalker::npos) {
            // The text has fewer than `count` clusters, so all of it is the prefix.
            return text.size();
        }
        end = next;
    }
    return end;
}

bool isWhiteSpaceOrNewline(char32_t cp) {
    // Tab, the line breaks and U+0085 are control characters to Unicode, so the category test
    // below would miss them.
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) {
        return true;
    }
    if (cp < 0x20 || cp > 0x10FFFF) {
        return false;
    }
    const auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string_view trimWhiteSpace(std::string_view text) {
    while (!text.empty()) {
        const DecodedChar c = decodeUTF8(text);
        if (!c.valid || !isWhiteSpaceOrNewline(c.codePoint)) {
            break;
        }
        text.remove_prefix(c.length);
    }
    while (!text.empty()) {
        // Step back to the lead byte of the last code point (at most three continuation bytes).
        std::size_t start = text.size() - 1;
        // For the bytes 61 C2 A0, `start` moves from 2 to 1, where the no-break space begins.
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const DecodedChar c = decodeUTF8(text.substr(start));
        // The decoded character must reach exactly to the end. With 61 80 the step back lands on
        // 'a', whose single byte stops short of the stray 80, so trimming ends.
        if (!c.valid || start + c.length != text.size() || !isWhiteSpaceOrNewline(c.codePoint)) {
            break;
        }
        text.remove_suffix(c.length);
    }
    return text;
}

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes of multi-byte characters lie outside this range and pass through untouched, so
        // UTF-8 stays intact.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A kept character is known to exist at this point, so the backward search cannot fail.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view firstCharacters(std::string_view text, std::size_t count) {
    return text.substr(0, graphemePrefixBytes(text, count));
}

std::string keepNameCharacters(std::string_view text, std::u32string_view extra) {
    std::string out;
    bool keptLast = false;
    while (!text.empty()) {
        const DecodedChar decoded = decodeUTF8(text);
        const auto c = static_cast<UChar32>(decoded.codePoint);
        const bool mark = (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
        // A combining mark follows the fate of the character before it: an accent stays on a kept
        // letter but goes with a dropped symbol, unless `extra` lists it. Several marks in a row
        // work because a kept mark sets keptLast too.
        const bool keep =
            decoded.valid && ((mark && keptLast) || u_isalpha(c) || u_isdigit(c) ||
                              extra.find(decoded.codePoint) != std::u32string_view::npos);
        if (keep) {
            out.append(text.substr(0, decoded.length));
        }
        keptLast = keep;
        text.remove_prefix(decoded.length);
    }
    return out;
}

std::string escapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const DecodedChar c = decodeUTF8(text);
        const char32_t cp = c.codePoint;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            out += "\\u00";
            out += kHex[(cp >> 4) & 0xF];
            out += kHex[cp & 0xF];
        } else if (c.valid) {
            out.append(text.substr(0, c.length));
        } else {
            // For ill-formed input the decoder's code point is written in place of the raw bytes.
            appendUTF8(out, cp);
        }
        text.remove_prefix(c.length);
    }
    return out;
}

std::string caseMapped(std::string_view text, bool upper) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (upper) {
        // The root locale keeps the result independent of the system language; Turkish rules, for
        // example, would map "i" to a dotted capital. The length may change, as "ß" becomes "SS".
        s.toUpper(icu::Locale::getRoot());
    } else {
        s.toLower(icu::Locale::getRoot());
    }
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace nuvro::model
