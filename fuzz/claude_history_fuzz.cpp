// The Claude desktop app's usage history file with arbitrary contents: `readClaudeAppHistory`
// must give the newest usable sample, or none when there is none.
#include "fuzz_support.h"
#include "model/json_parse.h"
#include "sources/claude/claude_source.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

using nlohmann::json;
using namespace nuvro;

constexpr double kEarliest = 1'577'836'800;  // 2020-01-01T00:00:00Z
constexpr double kLatest = 4'102'444'800;    // 2100-01-01T00:00:00Z

bool isPercent(const std::optional<double>& pct) {
    return !pct || (std::isfinite(*pct) && *pct >= 0 && *pct <= 1000);
}

// The samples list the reader uses: "samples", else "history", when it is an array of objects.
const json* samplesOf(const json& root) {
    for (const char* key : {"samples", "history"}) {
        const auto it = root.find(key);
        if (it == root.end() || !it->is_array()) {
            continue;
        }
        bool objects = true;
        for (const auto& sample : *it) {
            objects = objects && sample.is_object();
        }
        if (objects) {
            return &*it;
        }
    }
    return nullptr;
}

bool usablePercent(const json& figures, const char* key) {
    const auto it = figures.find(key);
    if (it == figures.end() || !it->is_number()) {
        return false;
    }
    const double pct = it->get<double>();
    return pct >= 0 && pct <= 1000;
}

// When a sample with figures was taken (seconds), if it is usable at all.
std::optional<double> usableTime(const json& sample) {
    const auto t = sample.find("t");
    const auto u = sample.find("u");
    if (t == sample.end() || !t->is_number() || u == sample.end() || !u->is_object()) {
        return std::nullopt;
    }
    const double at = t->get<double>() / 1000.0;
    if (!(at >= kEarliest && at <= kLatest)) {
        return std::nullopt;
    }
    if (!usablePercent(*u, "fh") && !usablePercent(*u, "sd")) {
        return std::nullopt;
    }
    return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::asText(data, size);
    fuzz::writeFile(fuzz::scratchFolder() / sources::kClaudeAppHistoryFile, text);
    const auto sample = sources::readClaudeAppHistory(fuzz::scratchFolder());

    // A history is read only when it holds no NUL byte and nests no deeper than anything the
    // program reads from outside.
    json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (text.find('\0') != std::string_view::npos || !model::jsonNestingWithin(text)) {
        root = json();
    }
    const json* samples = root.is_object() ? samplesOf(root) : nullptr;
    std::optional<double> newest;
    if (samples != nullptr) {
        for (const auto& entry : *samples) {
            const auto at = usableTime(entry);
            if (at && (!newest || *at > *newest)) {
                newest = at;
            }
        }
    }

    NUVRO_FUZZ_CHECK(sample.has_value() == newest.has_value());
    if (sample) {
        NUVRO_FUZZ_CHECK(sample->at == *newest);
        NUVRO_FUZZ_CHECK(sample->five || sample->week);
        NUVRO_FUZZ_CHECK(isPercent(sample->five));
        NUVRO_FUZZ_CHECK(isPercent(sample->week));
    }
    return 0;
}
