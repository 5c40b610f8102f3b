#include "sources/claude/claude_source.h"

#include "support/json_readers.h"
#include "support/read_file.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace nuvro::sources {
namespace {

constexpr double kFiveHourPool = 18'060;    // one 5-hour window and a minute of slack, seconds
constexpr double kFiveHourWindow = 18'000;  // seconds
constexpr double kWeek = 604'800;           // seconds
constexpr double kLiveKeptFor = 1'800;      // seconds a live reading outlives failed requests
constexpr double kMinimumInterval = 60;     // seconds between live requests, at least
constexpr double kWaitingRecheck = 30;      // seconds between looks while Claude Code must renew
constexpr double kShortestGap = 5;  // seconds between requests when fresh figures are asked for
constexpr double kEarliestSample = 1'577'836'800;  // 2020-01-01T00:00:00Z
constexpr double kLatestSample = 4'102'444'800;    // 2100-01-01T00:00:00Z
constexpr std::string_view kAppSource = "Claude app";

// The reading observed last among those `keep` accepts (of equal times the earlier in the list).
template <typename Keep>
const ClaudeWindowReading* observedLast(const std::vector<ClaudeWindowReading>& list, Keep keep) {
    const ClaudeWindowReading* best = nullptr;
    for (const auto& reading : list) {
        if (keep(reading) && (best == nullptr || reading.at > best->at)) {
            best = &reading;
        }
    }
    return best;
}

const ClaudeWindowReading* observedLast(const std::vector<ClaudeWindowReading>& list) {
    return observedLast(list, [](const ClaudeWindowReading&) { return true; });
}

std::optional<double> lastKnownReset(const std::vector<ClaudeWindowReading>& list) {
    const auto* withReset = observedLast(list, [](const auto& r) { return r.reset.has_value(); });
    return withReset != nullptr ? withReset->reset : std::nullopt;
}

struct FiveHourFigure {
    std::optional<model::UsageWindow> window;  // absent: no figure
    std::string source;
};

// A window's figure from `reading`, stamped with when and where it was read.
model::UsageWindow readWindow(const ClaudeWindowReading& reading, double pct,
                              std::optional<double> reset) {
    return {
        .pct = pct,
        .reset = reset,
        .observed = reading.at,
        .origin = reading.source == kAppSource ? model::Origin::claudeApp : model::Origin::live};
}

FiveHourFigure fiveHourFigure(const std::vector<ClaudeWindowReading>& list, double now) {
    if (list.empty()) {
        return {};
    }
    const auto reset = lastKnownReset(list);
    const ClaudeWindowReading* pick = nullptr;
    if (reset && *reset > now) {
        // Only figures from the current window, unless none is that fresh.
        pick = observedLast(list, [&](const auto& r) { return r.at >= *reset - kFiveHourPool; });
    }
    if (pick == nullptr) {
        pick = observedLast(list);
    }
    FiveHourFigure figure{std::nullopt, pick->source};
    if (!reset) {
        if (now - pick->at <= kFiveHourWindow) {
            figure.window = readWindow(*pick, pick->pct, std::nullopt);
        }
    } else if (*reset <= now) {
        // The window has reset since. A figure observed after the reset belongs to the new
        // window and is shown as it is; without one, the new window reads 0 until one comes.
        const auto* fresh = observedLast(list, [&](const auto& r) { return r.at > *reset; });
        if (fresh != nullptr) {
            figure = {readWindow(*fresh, fresh->pct, std::nullopt), fresh->source};
        } else {
            figure.window = model::windowAt(readWindow(*pick, pick->pct, reset), now);
        }
    } else {
        figure.window = readWindow(*pick, pick->pct, reset);
    }
    return figure;
}

// The next weekly boundary after `now`, counted in whole weeks from `anchor`.
double weeklyResetFrom(double anchor, double now) {
    if (anchor > now) {
        return anchor;
    }
    return anchor + (std::floor((now - anchor) / kWeek) + 1) * kWeek;
}

bool isArrayOfObjects(const nlohmann::json* value) {
    return value != nullptr && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const auto& e) { return e.is_object(); });
}

std::optional<double> samplePercent(const nlohmann::json& figures, std::string_view key) {
    const auto pct = support::jsonNumber(support::jsonMember(figures, key));
    if (pct && *pct >= 0 && *pct <= 1000) {
        return pct;
    }
    return std::nullopt;
}

}  // namespace

ClaudeMergeResult mergeClaudeReadings(const ClaudeMergeInput& input) {
    const double now = input.now;
    std::vector<ClaudeWindowReading> fiveList;
    std::vector<ClaudeWindowReading> weekList;
    if (input.sample) {
        if (input.sample->five) {
            fiveList.push_back(
                {input.sample->at, *input.sample->five, std::nullopt, std::string(kAppSource)});
        }
        if (input.sample->week) {
            weekList.push_back(
                {input.sample->at, *input.sample->week, std::nullopt, std::string(kAppSource)});
        }
    }
    if (input.live) {
        const auto& usage = input.live->usage;
        const std::string source =
            usage.source.empty() ? std::string(kClaudeLiveSource) : usage.source;
        if (usage.five.pct) {
            fiveList.push_back({input.live->at, *usage.five.pct, usage.five.reset, source});
        }
        if (usage.week.pct) {
            weekList.push_back({input.live->at, *usage.week.pct, usage.week.reset, source});
        }
    }

    const auto five = fiveHourFigure(fiveList, now);

    ClaudeMergeResult result;
    model::UsageWindow week;
    std::string weekSource;
    if (const auto* pick = observedLast(weekList)) {
        weekSource = pick->source;
        week = readWindow(*pick, pick->pct, std::nullopt);
        if (const auto reset = lastKnownReset(weekList)) {
            result.anchorToStore = reset;
            week.reset = reset;
        } else if (input.anchor && *input.anchor > 0 && std::isfinite(*input.anchor)) {
            week.reset = weeklyResetFrom(*input.anchor, now);
            // A figure read before the week the anchor gives began is the last week's.
            if (pick->at < *week.reset - kWeek) {
                week.reset = *week.reset - kWeek;
            }
        }
        week = model::windowAt(week, now);
    }

    if (!five.window && weekList.empty()) {
        return result;
    }
    model::ProviderUsage usage;
    usage.five = five.window.value_or(model::UsageWindow{});
    usage.week = week;
    if (input.live) {
        usage.plan = input.live->usage.plan;
        usage.scoped = input.live->usage.scoped;
    }
    usage.source = !five.source.empty() ? five.source : weekSource;
    for (const auto* list : {&fiveList, &weekList}) {
        for (const auto& reading : *list) {
            usage.observed = std::max(usage.observed, reading.at);
        }
    }
    result.usage = std::move(usage);
    return result;
}

std::optional<AppSample> readClaudeAppHistory(const std::filesystem::path& appDir) {
    const auto text =
        support::readRegularFile(appDir / kClaudeAppHistoryFile, support::kHistoryFileLimit);
    if (!text) {
        return std::nullopt;
    }
    const auto root = support::parseJSONObject(*text);
    if (!root) {
        return std::nullopt;
    }
    const auto* samples = support::jsonMember(*root, "samples");
    if (!isArrayOfObjects(samples)) {
        samples = support::jsonMember(*root, "history");
        if (!isArrayOfObjects(samples)) {
            return std::nullopt;
        }
    }

    std::optional<AppSample> kept;
    for (const auto& sample : *samples) {
        const auto ms = support::jsonNumber(support::jsonMember(sample, "t"));
        if (!ms) {
            continue;
        }
        const double at = *ms / 1000.0;
        if (at < kEarliestSample || at > kLatestSample) {
            continue;  // also catches times written in seconds
        }
        const auto* figures = support::jsonMember(sample, "u");
        if (figures == nullptr || !figures->is_object()) {
            continue;
        }
        AppSample candidate{at, samplePercent(*figures, "fh"), samplePercent(*figures, "sd")};
        if (!candidate.five && !candidate.week) {
            continue;
        }
        if (!kept || candidate.at > kept->at) {
            kept = candidate;
        }
    }
    return kept;
}

ClaudeSource::ClaudeSource(ClaudeSourceConfig config) : live_(std::move(config)) {}

void ClaudeSource::takeGiven(const statusline::Figures& figures, double now, double steady) {
    model::ProviderUsage usage;
    const auto window = [now](const statusline::Window& given) {
        return model::UsageWindow{
            .pct = given.pct ? model::roundedPercent(*given.pct) : std::nullopt,
            .reset = given.reset,
            .observed = now};
    };
    usage.five = window(figures.five);
    usage.week = window(figures.week);
    if (lastLive_) {
        // The status line names no plan and no per-model limits: the last reply's still hold.
        usage.plan = lastLive_->usage.plan;
        usage.scoped = lastLive_->usage.scoped;
        if (!usage.five.pct) {
            usage.five = lastLive_->usage.five;
        }
        if (!usage.week.pct) {
            usage.week = lastLive_->usage.week;
        }
    }
    usage.source = std::string(statusline::kStatusLineSource);
    lastLive_ = LiveFigures{std::move(usage), now};
    lastLiveSteady_ = steady;
    givenSteady_ = steady;
    liveHeld_.store(true);
    if (lastWhy_ != kClaudeLiveReason) {
        live_.config().log("Claude live usage: connected (Claude Code status line)");
        lastWhy_ = std::string(kClaudeLiveReason);
    }
}

std::optional<AppSample> ClaudeSource::readClaudeAppHistory() const {
    return sources::readClaudeAppHistory(live_.config().appDir);
}

void ClaudeSource::takeStatusLine(const statusline::Figures& figures) {
    const std::lock_guard lock(givenMutex_);
    given_ = figures;
}

link::ClaudeReading ClaudeSource::currentUsage(double interval) {
    const auto& config = live_.config();
    const double now = config.clock.now();  // what the figures are stamped with
    const double steady = config.clock.steadyNow();
    // A NaN interval would make every later comparison false and stop live requests for good.
    const double gap =
        std::isfinite(interval) ? std::max(interval, kMinimumInterval) : kMinimumInterval;

    std::string reason = lastWhy_;
    const bool renew = renewNow_.exchange(false);
    if (allowRenewal_.exchange(false)) {
        live_.allowRenewal();
    }
    std::optional<statusline::Figures> given;
    {
        const std::lock_guard lock(givenMutex_);
        given = std::exchange(given_, std::nullopt);
    }
    if (given) {
        takeGiven(*given, now, steady);
        reason = lastWhy_;
    }
    // Claude Code's own figures are fresh: a request of ours would only add load.
    const bool givenFresh = steady - givenSteady_ < kStatusLineFresh;
    const bool early = askNow_.exchange(false) && !givenFresh &&
                       steady >= lastAsked_ + std::max(kShortestGap, pause_.wait());
    if (renew || early || (steady >= nextLive_ && !givenFresh)) {
        auto reading = live_.fetchClaudeLive(renew);
        // A server that says "too many requests" is asked again only after its Retry-After, or
        // after a pause that grows with each such answer; the first success ends that.
        pause_.note(live_.tooManyRequests(), reading.usage.has_value(), live_.retryAfter(),
                    config.jitter ? config.jitter() : 0);
        // Waiting for Claude Code costs no request: look again soon, so its renewal (or its
        // exit, after which this app may renew) shows within half a minute.
        nextLive_ =
            steady + (reading.reason == kClaudeWaitingForRenewal ? kWaitingRecheck
                                                                 : std::max(gap, pause_.wait()));
        lastAsked_ = steady;
        if (reading.usage) {
            lastLive_ = LiveFigures{std::move(*reading.usage), now};
            lastLiveSteady_ = steady;
        } else if (lastLive_ && steady - lastLiveSteady_ > kLiveKeptFor) {
            lastLive_.reset();
        }
        liveHeld_.store(lastLive_.has_value());
        if (reading.reason != lastWhy_) {
            config.log("Claude live usage: " + (reading.reason == kClaudeLiveReason
                                                    ? std::string("connected")
                                                    : reading.reason));
            lastWhy_ = reading.reason;
        }
        reason = std::move(reading.reason);
    }

    const auto key = support::kClaudeWeeklyAnchorKey;
    const auto stored = config.settings.number(key);
    auto merged = mergeClaudeReadings({now, lastLive_, readClaudeAppHistory(), stored});
    // The same reset every 15 s would rewrite the settings file each time.
    if (merged.anchorToStore && merged.anchorToStore != stored) {
        config.settings.setNumber(key, *merged.anchorToStore);
    }
    return {std::move(merged.usage), std::move(reason)};
}

}  // namespace nuvro::sources
