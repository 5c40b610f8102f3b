/*
 * Orders version texts by walking both at once, taking digit runs as numbers and other characters
 * as bytes. compareVersions keeps a separate index for each text, because equal numbers can differ
 * in length. The first difference decides; without one, the text with something left over orders
 * later.
 */
#include "app/rules/versions.h"

namespace nuvro::app {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';  // ASCII only: never the locale's idea of a digit
}

// Compares two runs of digits by value without converting them, so any length works.
int compareDigitRuns(std::string_view a, std::string_view b) {
    // "007" becomes "7" and "000" becomes empty, so zero is shorter than, and orders before, every
    // other number.
    auto significant = [](std::string_view run) {
        const auto first = run.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : run.substr(first);
    };
    a = significant(a);
    b = significant(b);
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    // With equal lengths and no leading zeros, text order is numeric order.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::size_t digitRunEnd(std::string_view text, std::size_t from) {
    while (from < text.size() && isDigit(text[from])) {
        ++from;
    }
    return from;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t endA = digitRunEnd(a, i);
            const std::size_t endB = digitRunEnd(b, j);
            if (const int order = compareDigitRuns(a.substr(i, endA - i), b.substr(j, endB - j))) {
                return order;
            }
            i = endA;
            j = endB;
            continue;
        }
        // Unsigned, so bytes above 127 order after ASCII even where char is signed.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[j]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size()) {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

}  // namespace nuvro::app
