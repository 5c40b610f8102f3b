// The update feed and the version order. `releaseFromFeed` on the input as a feed body must only
// announce an https release newer than the running version; `compareVersions` on the input's
// first three lines must be a consistent order (reflexive, antisymmetric, transitive).
#include "app/update/installer.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace nuvro;

int sign(int order) {
    return (order > 0) - (order < 0);
}

bool startsWithHttpsIgnoringCase(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        const char c = url[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kScheme[i]) {
            return false;
        }
    }
    return true;
}

void checkFeed(std::string_view body) {
    for (const std::string& running :
         {std::string("0.1"), app::appVersion(), std::string(), std::string("1.10.0"),
          std::string("99999999999999999999")}) {
        const auto release = app::releaseFromFeed(body, running);
        if (!release) {
            continue;
        }
        NUVRO_FUZZ_CHECK(app::compareVersions(running, release->version) < 0);
        NUVRO_FUZZ_CHECK(app::compareVersions(release->version, running) > 0);
        NUVRO_FUZZ_CHECK(app::isAcceptedReleaseURL(release->url));
        // The app opens this text as it is: it must say https itself, not only once parsed.
        NUVRO_FUZZ_CHECK(startsWithHttpsIgnoringCase(release->url));
    }
}

std::vector<std::string_view> firstLines(std::string_view text, std::size_t count) {
    std::vector<std::string_view> lines;
    while (lines.size() + 1 < count) {
        const auto lf = text.find('\n');
        if (lf == std::string_view::npos) {
            break;
        }
        lines.push_back(text.substr(0, lf));
        text.remove_prefix(lf + 1);
    }
    lines.push_back(text);
    while (lines.size() < count) {
        lines.emplace_back();
    }
    return lines;
}

void checkOrder(std::string_view a, std::string_view b, std::string_view c) {
    const auto cmp = [](std::string_view x, std::string_view y) {
        return sign(app::compareVersions(x, y));
    };
    NUVRO_FUZZ_CHECK(cmp(a, a) == 0);
    NUVRO_FUZZ_CHECK(cmp(a, b) == -cmp(b, a));
    NUVRO_FUZZ_CHECK(cmp(b, c) == -cmp(c, b));
    NUVRO_FUZZ_CHECK(cmp(a, c) == -cmp(c, a));
    // Transitive, and versions that compare equal stand in the same place against any other.
    if (cmp(a, b) <= 0 && cmp(b, c) <= 0) {
        NUVRO_FUZZ_CHECK(cmp(a, c) <= 0);
    }
    if (cmp(a, b) >= 0 && cmp(b, c) >= 0) {
        NUVRO_FUZZ_CHECK(cmp(a, c) >= 0);
    }
    if (cmp(a, b) == 0) {
        NUVRO_FUZZ_CHECK(cmp(a, c) == cmp(b, c));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    checkFeed(text);
    const auto lines = firstLines(text, 3);
    checkOrder(lines[0], lines[1], lines[2]);
    checkOrder(lines[2], lines[0], lines[1]);
    return 0;
}
