#include "sources/openai/openai_source.h"

#include "sources/openai/openai_live.h"
#include "sources/openai/session_logs.h"
#include "support/json_readers.h"
#include "support/locations.h"

#include <algorithm>
#include <utility>

namespace nuvro::sources {
namespace {

constexpr double kMinimumInterval = 60;
constexpr double kShortestGap = 5;  // seconds between requests when fresh figures are asked for
constexpr std::size_t kRateLimitFiles = 6;
constexpr std::size_t kActivityFiles = 8;
constexpr std::size_t kActivityLetters = 6;
constexpr double kActivityMaxAge = 1800;

}  // namespace

OpenAISource::OpenAISource(OpenAISourceConfig config)
    : config_(std::move(config)),
      index_(config_.sessionIndex),
      activityTails_(lifecycleEventOf, kActivityTailBytes),
      rateLimitTails_(rateLimitRecordOf, kRateLimitTailBytes) {}

std::filesystem::path OpenAISource::codexHome() const {
    return config_.codexHome ? *config_.codexHome : support::codexHome();
}

std::optional<model::ProviderUsage> OpenAISource::currentUsage(double interval) {
    const double now = config_.clock.steadyNow();
    // A NaN interval must not mean "ask every tick".
    const double wait = interval > kMinimumInterval ? interval : kMinimumInterval;
    const bool early =
        askNow_.exchange(false) && now >= asked_ + std::max(kShortestGap, pause_.wait());
    if (now < next_ && !early) {
        return cache_;
    }
    asked_ = now;
    auto live = fetchOpenAILive(codexHome(), config_.settings.chatGPTHost(), config_.appVersion,
                                config_.clock, scopeRefused_);
    // A sign-in without the usage scope is not asked with again until Codex signs in anew.
    scopeRefused_ = live.scopeMissing ? live.signIn : 0;
    problem_ = live.usage || !live.userMustAct ? std::string() : live.reason;
    // As the Claude source: after "too many requests", Retry-After or a pause that grows.
    pause_.note(live.tooManyRequests, live.usage.has_value(), live.retryAfter,
                config_.jitter ? config_.jitter() : 0);
    next_ = now + std::max(wait, pause_.wait());
    std::string source;
    if (live.usage) {
        cache_ = std::move(live.usage);
        source = "live feed";
    } else if (auto logged = usageFromSessionLogs()) {
        cache_ = std::move(logged);
        source = "Codex logs (" + live.reason + ")";
    } else {
        source = "nothing yet (" + live.reason + ")";
    }
    if (source != lastSrc_) {
        config_.log("OpenAI source: " + source);
        lastSrc_ = std::move(source);
    }
    return cache_;
}

std::vector<SessionFile> OpenAISource::recentSessionLogs(std::size_t count) {
    index_.refresh(codexHome() / "sessions", config_.clock.steadyNow());
    return index_.newest(count);
}

std::string OpenAISource::codexActivity() {
    const std::vector<SessionFile> files = recentSessionLogs(kActivityFiles);
    const double now = config_.clock.now();
    std::string letters;
    for (const SessionFile& file : files) {
        if (letters.size() == kActivityLetters) {
            break;  // later files could only add letters that are cut off
        }
        const double age = now - file.modified;
        if (age > kActivityMaxAge) {
            continue;
        }
        // The event is kept between ticks; the age, and so the letter, is not.
        letters += activityLetterFor(activityTails_.find(file.path), age);
    }
    activityTails_.forgetUnused();
    return letters;
}

std::optional<model::ProviderUsage> OpenAISource::usageFromSessionLogs() {
    const std::vector<SessionFile> files = recentSessionLogs(kRateLimitFiles);
    const RateLimitRecord* kept = nullptr;
    double written = 0;
    for (const SessionFile& file : files) {
        const auto& record = rateLimitTails_.find(file.path);
        // Timestamps compare as plain text; of equal texts the first found stays.
        if (record && (!kept || kept->timestamp < record->timestamp)) {
            kept = &*record;
            written = file.modified;
        }
    }
    std::optional<model::ProviderUsage> usage;
    if (kept) {
        // The record's own time says how old its figures are; the file's time when it has none.
        const nlohmann::json stamp = kept->timestamp;
        const double now = config_.clock.now();
        const double observed = std::min(support::jsonTimestamp(&stamp).value_or(written), now);
        usage = usageFromRateLimits(kept->rateLimits, now, observed);
    }
    rateLimitTails_.forgetUnused();
    return usage;
}

SessionLogCounters OpenAISource::counters() const {
    SessionLogCounters totals;
    totals.fullWalks = index_.counters().fullWalks;
    totals.stats = index_.counters().stats;
    for (const auto& tails : {activityTails_.counters(), rateLimitTails_.counters()}) {
        totals.tailsRead += tails.grown + tails.whole;
        totals.tailsGrown += tails.grown;
        totals.tailsUnchanged += tails.unchanged;
        totals.bytesRead += tails.bytesRead;
        totals.linesParsed += tails.linesParsed;
        totals.stats += tails.stats;
    }
    return totals;
}

}  // namespace nuvro::sources
