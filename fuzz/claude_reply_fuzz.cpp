// The Claude usage reply as the live request gets it: `parseClaudeLimits` on the reply and
// `claudePlanText` on the same object (as if it were the sign-in), and, as if the input were the
// body of a refusal, `claudeFailureReason` around the error kind found in it.
#include "fuzz_support.h"
#include "model/json_parse.h"
#include "model/utf8.h"
#include "sources/claude/claude_limits.h"
#include "sources/claude/claude_live.h"
#include "support/http.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;
using namespace nuvro;
using fuzz::characterCount;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void checkLimits(const json& reply) {
    const model::ProviderUsage usage = sources::parseClaudeLimits(reply);
    NUVRO_FUZZ_CHECK(!usage.plan);
    NUVRO_FUZZ_CHECK(usage.source.empty());
    NUVRO_FUZZ_CHECK(usage.observed == 0);
    fuzz::checkRoundedWindow(usage.five);
    fuzz::checkRoundedWindow(usage.week);
    for (const auto& limit : usage.scoped) {
        NUVRO_FUZZ_CHECK(!limit.name.empty());
        NUVRO_FUZZ_CHECK(model::isValidUTF8(limit.name));
        NUVRO_FUZZ_CHECK(characterCount(limit.name) <= 15);
        for (const char edge : {limit.name.front(), limit.name.back()}) {
            NUVRO_FUZZ_CHECK(edge != ' ' && edge != '\t');
        }
        NUVRO_FUZZ_CHECK(std::isfinite(limit.pct));
        NUVRO_FUZZ_CHECK(fuzz::isRoundedToTenth(limit.pct));
    }
}

void checkPlan(const json& document) {
    const auto plan = sources::claudePlanText(document);
    if (!plan) {
        return;
    }
    NUVRO_FUZZ_CHECK(!plan->empty());
    NUVRO_FUZZ_CHECK(model::isValidUTF8(*plan));
    NUVRO_FUZZ_CHECK(characterCount(*plan) <= 15);
    NUVRO_FUZZ_CHECK(plan->front() != ' ' && plan->front() != '\t');
    for (const char c : *plan) {
        NUVRO_FUZZ_CHECK(c != '_' && !(c >= 'a' && c <= 'z'));
    }
}

void checkRefusal(std::string_view body) {
    const std::string kind = support::httpErrorKind(body);
    for (const int code : {400, 401, 403, 429, 500}) {
        const std::string reason = sources::claudeFailureReason(model::HTTPError{code, kind});
        NUVRO_FUZZ_CHECK(startsWith(reason, "usage request refused (HTTP " + std::to_string(code)));
        if (!kind.empty()) {
            NUVRO_FUZZ_CHECK(reason.find(", " + kind + ")") != std::string::npos);
        }
        NUVRO_FUZZ_CHECK(endsWith(reason, " - connect Claude again") ==
                         (code == 400 || code == 401));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    // Any top-level value, not only objects: the readers promise to ignore what they do not use.
    // Replies reach them through the program's one JSON door, as here.
    const json reply = model::parseJSON(text).value_or(json());
    checkLimits(reply);
    checkPlan(reply);
    checkRefusal(text);
    return 0;
}
