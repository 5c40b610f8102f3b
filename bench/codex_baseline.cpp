/*
 * Answers two questions from the ends of Codex session logs: what the recent sessions are doing,
 * and which rate limits were reported last. Both searches take their files from recentSessionLogs,
 * split each tail with readTailLines and walk it backwards until lifecycleEvent or rateLimitRecord
 * accepts a line. The distance functions apply the same two tests but count raw bytes, to tell how
 * far back a search has to go. Nothing is kept between calls.
 */
#include "codex_baseline.h"

#include "model/utf8.h"
#include "sources/openai/session_logs.h"
#include "support/json_readers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string_view>

namespace nuvro::bench::baseline {
namespace {

namespace fs = std::filesystem;

// The epoch of file_clock is left to the library, so the time goes through the system clock, which
// counts from 1970, before it is compared with `now`.
double secondsSince1970(fs::file_time_type time) {
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration<double>(system.time_since_epoch()).count();
}

// The usual fast validation: whole ASCII words at a time, the full decoder only past them.
bool validUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // The mask covers the top bit of each of the eight bytes, which is set only outside ASCII.
        // Everything before i was ASCII, so i lies on a character boundary and decoding can start
        // there.
        if (word & 0x8080808080808080ULL) {
            return model::isValidUTF8(text.substr(i));
        }
        i += 8;
    }
    return model::isValidUTF8(text.substr(i));
}

std::string readTail(const fs::path& file, std::uint64_t byteCount) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    // A 1,000-byte file with a byteCount of 300 is read from offset 700, so the first line of a
    // tail may be a fragment.
    const std::uint64_t start = !ec && size > byteCount ? size - byteCount : 0;
    in.seekg(static_cast<std::streamoff>(start));
    std::string bytes(static_cast<std::size_t>(ec ? 0 : size - start), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The file may have shrunk since its size was taken; only the bytes that arrived are kept.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

struct Found {
    std::string timestamp;
    nlohmann::json rateLimits;
};

std::optional<Found> rateLimitRecord(const std::string& line) {
    // A cheap filter before the parse. Text quoting the key inside a JSON string has a backslash
    // before the closing quote and fails here; a value that is exactly the key's name passes and
    // is turned down by the member checks below.
    if (line.find(R"("rate_limits")") == std::string::npos) {
        return std::nullopt;
    }
    const auto object = support::parseJSONObject(line);
    if (!object) {
        return std::nullopt;
    }
    const nlohmann::json* payload = support::jsonMember(*object, "payload");
    const nlohmann::json* limits = payload ? support::jsonMember(*payload, "rate_limits") : nullptr;
    if (limits == nullptr || !limits->is_object()) {
        return std::nullopt;
    }
    const auto limitId = support::jsonText(support::jsonMember(*limits, "limit_id"));
    if (limitId && *limitId != "codex") {
        return std::nullopt;
    }
    // A record without a timestamp gets empty text, which sorts before any other in
    // usageFromSessionLogs.
    return Found{support::jsonText(support::jsonMember(*object, "timestamp")).value_or(""),
                 *limits};
}

std::optional<std::string> lifecycleEvent(const std::string& line) {
    if (line.find(R"("event_msg")") == std::string::npos) {
        return std::nullopt;
    }
    const auto object = support::parseJSONObject(line);
    if (!object) {
        return std::nullopt;
    }
    const nlohmann::json* payload = support::jsonMember(*object, "payload");
    auto type = payload ? support::jsonText(support::jsonMember(*payload, "type")) : std::nullopt;
    if (type && (*type == "task_started" || *type == "task_complete" || *type == "error" ||
                 *type == "turn_aborted")) {
        return type;
    }
    return std::nullopt;
}

// Offsets come from the raw tail and only the copy given to `stops` is repaired, so replacement
// characters cannot shift the count. For "aa\nbbb\ncc" the lines start at 7, 3 and 0, giving
// distances of 2, 6 and 9.
template <typename Stops>
std::uint64_t distance(const fs::path& file, std::uint64_t byteCount, Stops stops) {
    const std::string tail = readTail(file, byteCount);
    std::size_t end = tail.size();
    for (;;) {
        // With end at 0, end - 1 would wrap round, rfind would search the whole tail again and the
        // loop would not finish.
        const std::size_t lf = end == 0 ? std::string::npos : tail.rfind('\n', end - 1);
        const std::size_t start = lf == std::string::npos ? 0 : lf + 1;
        if (stops(model::repairUTF8(std::string_view(tail).substr(start, end - start)))) {
            return tail.size() - start;
        }
        if (lf == std::string::npos) {
            return tail.size();
        }
        end = lf;
    }
}

}  // namespace

std::vector<fs::path> recentSessionLogs(const fs::path& codexHome, std::size_t count) {
    std::vector<std::pair<double, fs::path>> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(codexHome / "sessions",
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with('.')) {
            if (it->is_directory()) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (!it->is_regular_file() || !name.starts_with("rollout-") ||
            it->path().extension() != ".jsonl") {
            continue;
        }
        std::error_code timeError;
        const auto modified = fs::last_write_time(it->path(), timeError);
        // A file whose time cannot be read stays in the list but sorts last.
        found.emplace_back(timeError ? -1e300 : secondsSince1970(modified), it->path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // Equal times fall back to path order, so the result does not depend on the order in which
        // the folders were walked.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < found.size() && i < count; ++i) {
        paths.push_back(found[i].second);
    }
    return paths;
}

std::vector<std::string> readTailLines(const fs::path& file, std::uint64_t byteCount) {
    std::string text = readTail(file, byteCount);
    if (!validUTF8(text)) {
        text = model::repairUTF8(text);
    }
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1) {
        lines.push_back(text.substr(from, lf - from));
    }
    // The text after the last newline is kept even when empty: "a\n" gives "a" and "".
    lines.push_back(text.substr(from));
    return lines;
}

std::string codexActivity(const fs::path& codexHome, double now) {
    std::string letters;
    for (const fs::path& file : recentSessionLogs(codexHome, 8)) {
        std::error_code ec;
        const auto modified = fs::last_write_time(file, ec);
        if (ec) {
            continue;
        }
        const double age = now - secondsSince1970(modified);
        if (age > 1800) {
            continue;
        }
        const std::vector<std::string> lines = readTailLines(file, sources::kActivityTailBytes);
        // Stays 'i' when the tail holds no lifecycle event, and also when the last one is
        // turn_aborted.
        char letter = 'i';
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (const auto type = lifecycleEvent(*line)) {
                if (*type == "task_started") {
                    // Age decides along with the event: task_started at 30 s gives 'w',
                    // task_complete at 250 s 't', error at 500 s 'e', and task_complete at 900 s
                    // falls back to 'i'.
                    letter = age < 120 ? 'w' : 'i';
                } else if (*type == "task_complete") {
                    letter = age < 600 ? 't' : 'i';
                } else if (*type == "error") {
                    letter = age < 600 ? 'e' : 'i';
                }
                break;
            }
        }
        letters += letter;
    }
    return letters.substr(0, 6);
}

std::optional<model::ProviderUsage> usageFromSessionLogs(const fs::path& codexHome, double now) {
    std::optional<Found> kept;
    for (const fs::path& file : recentSessionLogs(codexHome, 6)) {
        const std::vector<std::string> lines = readTailLines(file, sources::kRateLimitTailBytes);
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (auto found = rateLimitRecord(*line)) {
                // The most recently modified file need not hold the newest record, so timestamps
                // are compared, as text. On a tie the record from the more recently modified file
                // stays.
                if (!kept || kept->timestamp < found->timestamp) {
                    kept = std::move(found);
                }
                break;
            }
        }
    }
    if (!kept) {
        return std::nullopt;
    }
    return sources::usageFromRateLimits(kept->rateLimits, now);
}

std::uint64_t rateLimitDistance(const fs::path& file) {
    return distance(file, sources::kRateLimitTailBytes,
                    [](const std::string& line) { return rateLimitRecord(line).has_value(); });
}

std::uint64_t activityDistance(const fs::path& file) {
    return distance(file, sources::kActivityTailBytes,
                    [](const std::string& line) { return lifecycleEvent(line).has_value(); });
}

}  // namespace nuvro::bench::baseline
