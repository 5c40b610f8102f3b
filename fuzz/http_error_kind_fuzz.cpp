// The error kind taken from an HTTP error reply's body: whatever the body, the kind is short,
// clean text for the log, and a kind handed back in any of the three places it is looked for
// comes out unchanged.
#include "fuzz_support.h"
#include "model/unicode_text.h"
#include "model/utf8.h"
#include "support/http.h"

#include <unicode/uchar.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;
using namespace nuvro;

void checkKind(const std::string& kind) {
    NUVRO_FUZZ_CHECK(model::isValidUTF8(kind));
    std::size_t codePoints = 0;
    for (std::string_view rest = kind; !rest.empty(); ++codePoints) {
        const auto decoded = model::decodeUTF8(rest);
        const auto c = static_cast<UChar32>(decoded.codePoint);
        // Combining marks stay with the letter they follow.
        const bool mark = (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
        NUVRO_FUZZ_CHECK(u_isalpha(c) || u_isdigit(c) || mark || c == ' ' || c == '_' || c == '.' ||
                         c == '-');
        rest.remove_prefix(decoded.length);
    }
    NUVRO_FUZZ_CHECK(model::graphemeClusters(kind).size() <= 40);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string kind = support::httpErrorKind(fuzz::asText(data, size));
    checkKind(kind);
    NUVRO_FUZZ_CHECK(support::httpErrorKind(json{{"type", kind}}.dump()) == kind);
    NUVRO_FUZZ_CHECK(support::httpErrorKind(json{{"error", kind}}.dump()) == kind);
    NUVRO_FUZZ_CHECK(support::httpErrorKind(json{{"error", {{"type", kind}}}}.dump()) == kind);
    return 0;
}
