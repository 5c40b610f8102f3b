// The OpenAI live feed's reply: `openAIUsageFromReply` on the whole reply and
// `parseOpenAIWindow` on every value inside it.
#include "fuzz_support.h"
#include "model/json_parse.h"
#include "model/utf8.h"
#include "sources/openai/openai_live.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using nlohmann::json;
using namespace nuvro;

constexpr double kNow = 1'769'000'000;            // 2026-01-21
constexpr double kEarliestReset = 1'577'836'800;  // 2020-01-01T00:00:00Z
constexpr double kLatestReset = 4'102'444'800;    // 2100-01-01T00:00:00Z

// An absent reset passes. A present one must lie in the closed range above and be a whole number
// of seconds, because floor leaves only whole numbers unchanged.
void checkReset(const std::optional<double>& reset) {
    if (reset) {
        NUVRO_FUZZ_CHECK(*reset >= kEarliestReset && *reset <= kLatestReset);
        NUVRO_FUZZ_CHECK(*reset == std::floor(*reset));
    }
}

// Runs on every value of the reply, not only where a window belongs, so a refusal is fine and only
// an accepted value is checked. The percentage has to be finite here, not in range: the range is
// judged later by `roundedPercent`.
void checkWindow(const json& value) {
    const auto reading = sources::parseOpenAIWindow(&value, kNow);
    if (!reading) {
        return;
    }
    NUVRO_FUZZ_CHECK(value.is_object());
    NUVRO_FUZZ_CHECK(reading->windowKind == "5" || reading->windowKind == "7");
    NUVRO_FUZZ_CHECK(std::isfinite(reading->pct));
    checkReset(reading->reset);
}

// Takes a null object so that lookups can be chained: without a "rate_limit" the inner call gives
// null, the outer one passes it on, and `parseOpenAIWindow` is asked about nothing.
const json* member(const json* object, const char* key) {
    if (object == nullptr || !object->is_object()) {
        return nullptr;
    }
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Replies reach the reader through the program's one JSON door, as here.
    const json reply = model::parseJSON(fuzz::asText(data, size)).value_or(json());
    NUVRO_FUZZ_CHECK(!sources::parseOpenAIWindow(nullptr, kNow));

    const auto usage = sources::openAIUsageFromReply(reply, kNow);
    const json* rateLimit = member(&reply, "rate_limit");
    // A window counts when it parses and its figure is one a provider can mean.
    const auto usable = [&](const char* key) {
        const auto reading = sources::parseOpenAIWindow(member(rateLimit, key), kNow);
        return reading && model::roundedPercent(reading->pct).has_value();
    };
    // One usable window is enough for a usage, so a reply with a good weekly window and a broken
    // primary one must still give figures.
    const bool anyWindow = usable("primary_window") || usable("secondary_window");
    NUVRO_FUZZ_CHECK(usage.has_value() == anyWindow);
    if (usage) {
        NUVRO_FUZZ_CHECK(usage->source == "live feed");
        // Exact comparison of doubles is right here, as the time must come back untouched.
        NUVRO_FUZZ_CHECK(usage->observed == kNow);
        NUVRO_FUZZ_CHECK(usage->five.pct || usage->week.pct);
        NUVRO_FUZZ_CHECK(usage->scoped.empty());
        for (const auto* window : {&usage->five, &usage->week}) {
            fuzz::checkRoundedWindow(*window);
            checkReset(window->reset);
        }
        if (usage->plan) {
            NUVRO_FUZZ_CHECK(model::isValidUTF8(*usage->plan));
            NUVRO_FUZZ_CHECK(fuzz::characterCount(*usage->plan) <= 15);
        }
    }
    fuzz::forEachValue(reply, checkWindow);
    return 0;
}
