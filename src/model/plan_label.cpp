#include "model/unicode_text.h"
#include "model/usage.h"
#include "model/utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace nuvro::model {

namespace {

// A character counts as numeric by its first code point: a decimal digit or anything with a
// Unicode numeric value ("½", "²", "Ⅻ"), so a combining mark on a digit keeps it numeric.
bool isNumeric(std::string_view cluster) {
    const auto cp = static_cast<UChar32>(decodeUTF8(cluster).codePoint);
    return u_isdigit(cp) || u_getNumericValue(cp) != U_NO_NUMERIC_VALUE;
}

std::string rewriteWord(const std::vector<std::string_view>& word) {
    std::string out;
    const bool multiplier = word.size() >= 2 && word.back() == "x" &&
                            std::all_of(word.begin(), word.end() - 1, isNumeric);
    if (multiplier) {
        for (auto it = word.begin(); it != word.end() - 1; ++it) {
            out.append(*it);
        }
        out.append("\u00D7");
        return out;
    }
    out = caseMapped(word.front(), true);
    for (auto it = word.begin() + 1; it != word.end(); ++it) {
        out.append(*it);
    }
    return out;
}

}  // namespace

std::optional<std::string> ProviderUsage::planLabel() const {
    if (!plan || plan->empty()) {
        return std::nullopt;
    }
    const std::string lowered = caseMapped(*plan, false);

    std::string label;
    std::vector<std::string_view> word;
    const auto flush = [&] {
        if (word.empty()) {
            return;
        }
        if (!label.empty()) {
            label += ' ';
        }
        label += rewriteWord(word);
        word.clear();
    };
    for (std::string_view cluster : graphemeClusters(lowered)) {
        if (cluster == " ") {
            flush();
        } else {
            word.push_back(cluster);
        }
    }
    flush();
    return label;
}

}  // namespace nuvro::model
