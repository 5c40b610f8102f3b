/*
 * Runs one tick by one of three routes and returns the same result type from each, so the routes
 * can be compared with ==. `runTick` picks the route: the source's own methods, the searches in
 * `tickBefore` over that source's session list, or the baseline functions, which get only the
 * directory and the time. `nameOf` holds the names, and `implementationNamed` inverts it by trying
 * each enumerator.
 */
#include "codex_ticks.h"

#include "codex_baseline.h"
#include "sources/openai/session_logs.h"

#include <utility>
#include <vector>

namespace nuvro::bench {
namespace {

// The searches as `OpenAISource` made them before it kept answers: every tail read every tick.
TickResult tickBefore(sources::OpenAISource& source, double now, bool withUsage) {
    TickResult result;
    for (const sources::SessionFile& file : source.recentSessionLogs(8)) {
        // Caps the string at six letters; eight logs are requested because some may be too old to
        // add one.
        if (result.activity.size() == 6) {
            break;
        }
        const double age = now - file.modified;
        // An age of exactly 1800 s still counts. An older log is skipped without ending the loop.
        if (age <= 1800) {
            result.activity += sources::activityLetter(file.path, age);
        }
    }
    if (!withUsage) {
        return result;
    }
    std::optional<sources::RateLimitRecord> kept;
    for (const sources::SessionFile& file : source.recentSessionLogs(6)) {
        auto record = sources::lastRateLimitRecord(file.path);
        // The latest timestamp wins, not the first file: records stamped 100, 300, 200 leave 300.
        // On a tie the earlier one stays.
        if (record && (!kept || kept->timestamp < record->timestamp)) {
            kept = std::move(record);
        }
    }
    // With no record in these logs, `usage` stays absent.
    if (kept) {
        result.usage = sources::usageFromRateLimits(kept->rateLimits, now);
    }
    return result;
}

}  // namespace

TickResult runTick(Implementation implementation, sources::OpenAISource& source,
                   const std::filesystem::path& codexHome, double now, bool withUsage) {
    switch (implementation) {
        case Implementation::ours: {
            TickResult result{source.codexActivity(), std::nullopt};
            if (withUsage) {
                result.usage = source.usageFromSessionLogs();
            }
            return result;
        }
        case Implementation::before:
            return tickBefore(source, now, withUsage);
        case Implementation::plain:
            return {baseline::codexActivity(codexHome, now),
                    withUsage ? baseline::usageFromSessionLogs(codexHome, now) : std::nullopt};
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::optional<Implementation> implementationNamed(const std::string& name) {
    for (const Implementation implementation :
         {Implementation::ours, Implementation::before, Implementation::plain}) {
        if (name == nameOf(implementation)) {
            return implementation;
        }
    }
    return std::nullopt;
}

const char* nameOf(Implementation implementation) {
    switch (implementation) {
        case Implementation::ours:
            return "ours";
        case Implementation::before:
            return "before";
        case Implementation::plain:
            return "plain";
    }
    return "?";
}

}  // namespace nuvro::bench
