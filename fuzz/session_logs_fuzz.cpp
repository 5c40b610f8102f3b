// The Codex session-log tail scan on arbitrary file contents. The backward block reader must give
// the same lines as the plain tail reader for any tail length and block size; the rate-limit
// search and the activity letter must find what a plain forward pass over those lines finds;
// the figures from the record keep their promises.
#include "fuzz_support.h"
#include "model/utf8.h"
#include "sources/openai/session_logs.h"
#include "support/json_readers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::json;
using namespace nuvro;

constexpr double kNow = 1'769'000'000;  // 2026-01-21

bool contains(std::string_view line, std::string_view text) {
    return line.find(text) != std::string_view::npos;
}

const json* member(const json& object, const char* key) {
    return support::jsonMember(object, key);
}

// The newest qualifying record, found the plain way over already repaired lines.
std::optional<sources::RateLimitRecord> expectedRecord(const std::vector<std::string>& lines) {
    // Goes from the last line to the first, so the first record that qualifies is the newest. Each
    // `continue` falls back to an older line.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!contains(*line, R"("rate_limits")")) {
            continue;
        }
        const auto object = support::parseJSONObject(*line);
        // A line that fails to parse leaves `object` empty, which makes `payload` and then
        // `limits` null, so one test below covers every missing step.
        const json* payload = object ? member(*object, "payload") : nullptr;
        const json* limits = payload ? member(*payload, "rate_limits") : nullptr;
        if (limits == nullptr || !limits->is_object()) {
            continue;
        }
        const json* id = member(*limits, "limit_id");
        // Only a text other than "codex" rules a record out. A record with no "limit_id", or with
        // one that is not a text, still counts.
        if (id != nullptr && id->is_string() && id->get_ref<const std::string&>() != "codex") {
            continue;
        }
        const json* stamp = member(*object, "timestamp");
        // A missing or non-text timestamp gives an empty text and does not disqualify the record.
        return sources::RateLimitRecord{
            stamp != nullptr && stamp->is_string() ? stamp->get<std::string>() : "", *limits};
    }
    return std::nullopt;
}

// The activity letter the plain way: every line naming "event_msg" is parsed, without the
// shortcut that skips lines which cannot name a lifecycle event.
char expectedLetter(const std::vector<std::string>& lines, double age) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!contains(*line, R"("event_msg")")) {
            continue;
        }
        const auto object = support::parseJSONObject(*line);
        const json* payload = object ? member(*object, "payload") : nullptr;
        const json* type = payload ? member(*payload, "type") : nullptr;
        if (type == nullptr || !type->is_string()) {
            continue;
        }
        // The reference points into `object`, which lives until the end of this turn of the loop.
        const auto& name = type->get_ref<const std::string&>();
        if (name == "task_started") {
            // The limits are strict: a task started 119 seconds ago gives 'w', one started 120
            // seconds ago gives 'i'. Finished tasks and errors keep their letter up to 600
            // seconds.
            return age < 120 ? 'w' : 'i';
        }
        if (name == "task_complete") {
            return age < 600 ? 't' : 'i';
        }
        if (name == "error") {
            return age < 600 ? 'e' : 'i';
        }
        if (name == "turn_aborted") {
            // An aborted turn ends the search. Going on would find the older "task_started" of the
            // same turn and could report work that has stopped. Other event types are passed over
            // instead.
            return 'i';
        }
    }
    return 'i';
}

// Reads the same tail with three block sizes. Blocks of 7 and 100 bytes make lines straddle block
// borders often, even in small inputs, and the outcome must not depend on where the cuts fall.
void checkBackwardReader(const std::filesystem::path& file, std::uint64_t tail,
                         std::size_t fileSize, const std::vector<std::string>& expected) {
    for (const std::size_t block :
         {std::size_t{7}, std::size_t{100}, sources::BackwardLineReader::kDefaultBlockBytes}) {
        sources::BackwardLineReader reader(file, tail, block);
        NUVRO_FUZZ_CHECK(reader.opened());
        std::vector<std::string> lines;
        while (const auto line = reader.previousLine()) {
            // Checked before the line is kept, so a reader that never reports its end stops here
            // and does not fill the memory.
            NUVRO_FUZZ_CHECK(lines.size() < expected.size());
            // The backward reader hands out raw bytes, while the expected lines are already
            // repaired, so each line is repaired before the comparison.
            lines.push_back(model::repairUTF8(*line));
        }
        // Lines arrive newest first; the plain reader lists them oldest first.
        std::reverse(lines.begin(), lines.end());
        NUVRO_FUZZ_CHECK(lines == expected);
        NUVRO_FUZZ_CHECK(reader.bytesRead() <= std::min<std::uint64_t>(tail, fileSize));
    }
}

void checkUsage(const json& rateLimits) {
    const auto usage = sources::usageFromRateLimits(rateLimits, kNow);
    if (!usage) {
        return;
    }
    NUVRO_FUZZ_CHECK(usage->source == "Codex logs");
    // The time of observation has to stay 0 although `kNow` is passed in.
    NUVRO_FUZZ_CHECK(usage->observed == 0);
    NUVRO_FUZZ_CHECK(!usage->plan);
    NUVRO_FUZZ_CHECK(usage->five.pct || usage->week.pct);
    for (const auto* window : {&usage->five, &usage->week}) {
        fuzz::checkRoundedWindow(*window);
        if (window->reset) {
            NUVRO_FUZZ_CHECK(*window->reset == std::floor(*window->reset));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::scratchFolder() / "rollout.jsonl";
    fuzz::writeFile(file, fuzz::asText(data, size));

    // For 100 bytes of input the tails are 101, 50, 21 and 0: more than the whole file, two that
    // usually begin in the middle of a line, and nothing at all.
    for (const std::uint64_t tail : {std::uint64_t{size} + 1, std::uint64_t{size / 2},
                                     std::uint64_t{size / 5 + 1}, std::uint64_t{0}}) {
        const auto lines = sources::readTailLines(file, tail);
        // Even an empty file or a tail of 0 must give at least one line.
        NUVRO_FUZZ_CHECK(!lines.empty());
        for (const auto& line : lines) {
            NUVRO_FUZZ_CHECK(model::isValidUTF8(line));
            NUVRO_FUZZ_CHECK(line.find('\n') == std::string::npos);
        }
        checkBackwardReader(file, tail, size, lines);

        sources::TailScanCost cost;
        const auto record = sources::lastRateLimitRecord(file, tail, &cost);
        const auto expected = expectedRecord(lines);
        // Comes before the block below, which reads `expected` whenever `record` is present.
        NUVRO_FUZZ_CHECK(record.has_value() == expected.has_value());
        if (record) {
            NUVRO_FUZZ_CHECK(record->timestamp == expected->timestamp);
            NUVRO_FUZZ_CHECK(record->rateLimits == expected->rateLimits);
            checkUsage(record->rateLimits);
        }
        NUVRO_FUZZ_CHECK(cost.bytesRead <= std::min<std::uint64_t>(tail, size));
        // No line may be parsed twice in one search.
        NUVRO_FUZZ_CHECK(cost.linesParsed <= lines.size());

        // The ages fall on each side of both limits: 0 is below 120 and 600, 300 lies between
        // them, 1000 is above both. A newest "task_started" therefore gives 'w', 'i', 'i' and a
        // "task_complete" gives 't', 't', 'i'.
        for (const double age : {0.0, 300.0, 1000.0}) {
            NUVRO_FUZZ_CHECK(sources::activityLetter(file, age, tail) ==
                             expectedLetter(lines, age));
        }
    }
    return 0;
}
