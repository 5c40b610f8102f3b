#include "sources/claude/claude_source.h"

#include "claude_test_support.h"
#include "testing/hostile_files.h"
#include "testing/usage_figures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace nuvro::sources {
namespace {

using model::ProviderUsage;
using model::UsageWindow;
using testing::ClaudeWorld;
using ::testing::ElementsAre;
using testing::Reply;
using testing::signInDocument;
using testing::writeFile;

constexpr double kNow = 1'750'000'000;  // the fake clock's start
constexpr double kDay = 86'400;
constexpr double kHour = 3'600;

LiveFigures liveAt(double at, std::optional<double> five, std::optional<double> fiveReset,
                   std::optional<double> week = std::nullopt,
                   std::optional<double> weekReset = std::nullopt) {
    ProviderUsage usage;
    usage.five = {five, fiveReset};
    usage.week = {week, weekReset};
    usage.plan = "MAX 20X";
    usage.scoped = {{"Opus", 5, 0}};
    usage.source = "Anthropic live";
    return {usage, at};
}

AppSample sampleAt(double at, std::optional<double> five, std::optional<double> week) {
    return {at, five, week};
}

struct MergeCase {
    const char* name;
    ClaudeMergeInput input;
    bool hasFigures;
    UsageWindow five;
    UsageWindow week;
    std::string source;
    std::optional<double> anchorToStore;
};

void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

class MergeReadings : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeReadings, TakesTheFreshestFigureOfTheCurrentWindow) {
    const auto& c = GetParam();
    const auto result = mergeClaudeReadings(c.input);
    ASSERT_EQ(result.usage.has_value(), c.hasFigures);
    EXPECT_EQ(result.anchorToStore, c.anchorToStore);
    if (!result.usage) {
        return;
    }
    EXPECT_EQ(testing::figures(result.usage->five), c.five);
    EXPECT_EQ(testing::figures(result.usage->week), c.week);
    EXPECT_EQ(result.usage->source, c.source);
}

const double kReset = kNow + 2 * kHour;  // the live 5-hour reset, still ahead

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeReadings,
    ::testing::Values(
        MergeCase{"NewerAppSampleWinsWithTheLiveReset",
                  {kNow, liveAt(kNow - 600, 10, kReset), sampleAt(kNow - 60, 14, std::nullopt)},
                  true,
                  {14.0, kReset},
                  {},
                  "Claude app",
                  std::nullopt},
        MergeCase{"OlderAppSampleLoses",
                  {kNow, liveAt(kNow - 60, 10, kReset), sampleAt(kNow - 600, 14, std::nullopt)},
                  true,
                  {10.0, kReset},
                  {},
                  "Anthropic live",
                  std::nullopt},
        MergeCase{"PoolFallsBackToAllReadings",
                  // R - 18,060 s lies after both readings: none is from this window.
                  {kNow, liveAt(kNow - 2000, 10, kNow + 16'100), sampleAt(kNow - 1990, 20, {})},
                  true,
                  {20.0, kNow + 16'100},
                  {},
                  "Claude app",
                  std::nullopt},
        MergeCase{"ResetPassedIsZeroEvenWithANewerSampleFromBefore",
                  {kNow, liveAt(kNow - 1200, 70, kNow - 600), sampleAt(kNow - 900, 75, {})},
                  true,
                  {0.0, std::nullopt},
                  {},
                  "Claude app",
                  std::nullopt},
        MergeCase{"ResetPassedShowsASampleTakenAfterIt",
                  {kNow, liveAt(kNow - 1200, 70, kNow - 600), sampleAt(kNow - 300, 4, {})},
                  true,
                  {4.0, std::nullopt},
                  {},
                  "Claude app",
                  std::nullopt},
        MergeCase{"AppOnlySampleOlderThanAWindow",
                  {kNow, std::nullopt, sampleAt(kNow - 18'001, 30, 60)},
                  true,
                  {},
                  {60.0, std::nullopt},
                  "Claude app",
                  std::nullopt},
        MergeCase{"AppOnlySampleExactlyAWindowOld",
                  {kNow, std::nullopt, sampleAt(kNow - 18'000, 30, std::nullopt)},
                  true,
                  {30.0, std::nullopt},
                  {},
                  "Claude app",
                  std::nullopt},
        MergeCase{"AppOnlyFiveHourTooOldAndNoWeekly",
                  {kNow, std::nullopt, sampleAt(kNow - 18'001, 30, std::nullopt)},
                  false,
                  {},
                  {},
                  "",
                  std::nullopt},
        MergeCase{"AnchorTenDaysBack",
                  {kNow, std::nullopt, sampleAt(kNow - 60, std::nullopt, 60), kNow - 10 * kDay},
                  true,
                  {},
                  {60.0, kNow + 4 * kDay},
                  "Claude app",
                  std::nullopt},
        MergeCase{"AnchorThreeDaysAhead",
                  {kNow, std::nullopt, sampleAt(kNow - 60, std::nullopt, 60), kNow + 3 * kDay},
                  true,
                  {},
                  {60.0, kNow + 3 * kDay},
                  "Claude app",
                  std::nullopt},
        // The anchor's week began a day ago; the two-day-old sample belongs to the week before.
        MergeCase{
            "AnchorWeekTurnedSinceTheSample",
            {kNow, std::nullopt, sampleAt(kNow - 2 * kDay, std::nullopt, 60), kNow - 8 * kDay},
            true,
            {},
            {0.0, std::nullopt},
            "Claude app",
            std::nullopt},
        // The week turned over just now: the sample, a minute older, is the last week's.
        MergeCase{"AnchorExactlyAWeekBack",
                  {kNow, std::nullopt, sampleAt(kNow - 60, std::nullopt, 60), kNow - 7 * kDay},
                  true,
                  {},
                  {0.0, std::nullopt},
                  "Claude app",
                  std::nullopt},
        MergeCase{"AnchorZero",
                  {kNow, std::nullopt, sampleAt(kNow - 60, std::nullopt, 60), 0.0},
                  true,
                  {},
                  {60.0, std::nullopt},
                  "Claude app",
                  std::nullopt},
        MergeCase{"AnchorNegative",
                  {kNow, std::nullopt, sampleAt(kNow - 60, std::nullopt, 60), -kDay},
                  true,
                  {},
                  {60.0, std::nullopt},
                  "Claude app",
                  std::nullopt},
        MergeCase{"AnchorNaN",
                  {kNow, std::nullopt, sampleAt(kNow - 60, std::nullopt, 60),
                   std::numeric_limits<double>::quiet_NaN()},
                  true,
                  {},
                  {60.0, std::nullopt},
                  "Claude app",
                  std::nullopt},
        MergeCase{"LiveWeeklyResetIsRemembered",
                  {kNow, liveAt(kNow - 60, std::nullopt, std::nullopt, 30, kNow + 2 * kDay),
                   std::nullopt, kNow - 3 * kDay},
                  true,
                  {},
                  {30.0, kNow + 2 * kDay},
                  "Anthropic live",
                  kNow + 2 * kDay},
        MergeCase{"NewerSampleWeeklyWithTheLiveReset",
                  {kNow, liveAt(kNow - 600, std::nullopt, std::nullopt, 30, kNow + kDay),
                   sampleAt(kNow - 60, std::nullopt, 31)},
                  true,
                  {},
                  {31.0, kNow + kDay},
                  "Claude app",
                  kNow + kDay},
        MergeCase{"NothingAtAll",
                  {kNow, std::nullopt, std::nullopt, kNow - kDay},
                  false,
                  {},
                  {},
                  "",
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MergeReadings, EachWindowSaysWhenAndWhereItWasRead) {
    const auto result = mergeClaudeReadings(
        {kNow, liveAt(kNow - 600, 10, kReset, 20, kNow + kDay), sampleAt(kNow - 30, 14, {})});
    ASSERT_TRUE(result.usage);
    EXPECT_EQ(result.usage->five.origin, model::Origin::claudeApp);
    EXPECT_EQ(result.usage->five.observed, kNow - 30);
    EXPECT_EQ(result.usage->week.origin, model::Origin::live);
    EXPECT_EQ(result.usage->week.observed, kNow - 600);

    // A 5-hour reset that passed with no reading since keeps its time for the views to tell.
    const auto passed =
        mergeClaudeReadings({kNow, liveAt(kNow - 1200, 70, kNow - 600), std::nullopt});
    ASSERT_TRUE(passed.usage);
    EXPECT_EQ(passed.usage->five.pct, 0.0);
    EXPECT_EQ(passed.usage->five.resetPassed, kNow - 600);
}

TEST(MergeReadings, CarriesPlanScopedLimitsAndTheNewestObservation) {
    const auto result = mergeClaudeReadings(
        {kNow, liveAt(kNow - 600, 10, kReset, 20, kNow + kDay), sampleAt(kNow - 30, {}, 21)});
    ASSERT_TRUE(result.usage);
    EXPECT_EQ(result.usage->plan, "MAX 20X");
    EXPECT_THAT(result.usage->scoped, ElementsAre(model::ScopedLimit{"Opus", 5, 0}));
    EXPECT_EQ(result.usage->observed, kNow - 30);
    EXPECT_EQ(result.usage->source, "Anthropic live");  // the 5-hour figure's source
}

struct HistoryCase {
    const char* name;
    const char* file;
    std::optional<AppSample> sample;
};

void PrintTo(const HistoryCase& c, std::ostream* os) {
    *os << c.name;
}

// The history is written by another program: whatever stands at its name, the poll neither
// blocks nor reads without end, and a valid history over 16 MiB is not read at all.
TEST(AppHistoryFile, WhatIsNoSmallRegularFileGivesNoSample) {
    auto cases = testing::hostileFiles(17'000'000);
    cases.push_back({"nested too deep", [](const std::filesystem::path& p) {
                         writeFile(p, R"({"samples":[{"t":1750000000000,"u":{"fh":1}}],"x":)" +
                                          std::string(300'000, '[') + std::string(300'000, ']') +
                                          "}");
                     }});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir tmp;
        const auto file = tmp / "plan-usage-history.json";
        c.make(file);
        const auto [finished, sample] =
            testing::finishesDespiteFifo(file, [&] { return readClaudeAppHistory(tmp.path()); });
        EXPECT_TRUE(finished) << "blocked";
        EXPECT_FALSE(sample);
    }
}

class AppHistory : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(AppHistory, KeepsTheNewestUsableSample) {
    const auto& c = GetParam();
    testing::TempDir tmp;
    if (c.file != nullptr) {
        writeFile(tmp / "plan-usage-history.json", c.file);
    }
    const auto sample = readClaudeAppHistory(tmp.path());
    ASSERT_EQ(sample.has_value(), c.sample.has_value());
    if (sample) {
        EXPECT_EQ(sample->at, c.sample->at);
        EXPECT_EQ(sample->five, c.sample->five);
        EXPECT_EQ(sample->week, c.sample->week);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppHistory,
    ::testing::Values(HistoryCase{"NoFile", nullptr, std::nullopt},
                      HistoryCase{"NotJSON", "{", std::nullopt},
                      HistoryCase{"TopLevelArray", "[]", std::nullopt},
                      HistoryCase{"NewestWins",
                                  R"({"samples":[{"t":1750000000000,"u":{"fh":10,"sd":20}},
                                   {"t":1750000600000,"u":{"fh":11}},
                                   {"t":1749999000000,"u":{"fh":9,"sd":19}}]})",
                                  AppSample{1'750'000'600, 11.0, std::nullopt}},
                      HistoryCase{"EqualTimesKeepTheEarlier",
                                  R"({"samples":[{"t":1750000000000,"u":{"fh":1}},
                                   {"t":1750000000000,"u":{"fh":2}}]})",
                                  AppSample{1'750'000'000, 1.0, std::nullopt}},
                      HistoryCase{"HistoryIsTheSecondName",
                                  R"({"samples":[1],"history":[{"t":1750000000000,"u":{"sd":5}}]})",
                                  AppSample{1'750'000'000, std::nullopt, 5.0}},
                      HistoryCase{"TimesInSecondsAreUnusable",
                                  R"({"samples":[{"t":1750000000,"u":{"fh":10}}]})", std::nullopt},
                      HistoryCase{"FiguresOutOfRange",
                                  R"({"samples":[{"t":1750000000000,"u":{"fh":150,"sd":-1}},
                                   {"t":1750000600000,"u":{"fh":1200}}]})",
                                  AppSample{1'750'000'000, 150.0, std::nullopt}},
                      HistoryCase{
                          "WrongKinds",
                          R"({"samples":[{"t":true,"u":{"fh":1}},{"t":"1750000000000","u":{"fh":1}},
                                   {"t":1750000000000,"u":[1]},
                                   {"t":1750000000000,"u":{"fh":true,"sd":"2"}}]})",
                          std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The source on the fake clock, against the loopback server.
class ClaudeSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.writeCredentials(
            signInDocument("access", "refresh", kNow * 1000 + 100 * kDay * 1000));
        world.server.route("GET", "/api/oauth/usage",
                           [this](const testing::ReceivedRequest&) { return usage; });
    }
    std::size_t liveRequests() const { return world.requestsTo("/api/oauth/usage").size(); }
    void writeSample(double at, double five, double week) const {
        writeFile(
            world.appDir / "plan-usage-history.json",
            nlohmann::json{{"samples", {{{"t", at * 1000}, {"u", {{"fh", five}, {"sd", week}}}}}}}
                .dump());
    }

    ClaudeWorld world;
    Reply usage{200, R"({"limits":[{"kind":"session","percent":10,"resets_at":1750010000},
                                   {"kind":"weekly_all","percent":20,"resets_at":1750300000}]})"};
};

TEST_F(ClaudeSourceTest, LiveRequestsKeepTheirInterval) {
    struct Case {
        double interval;
        double gap;
    };
    for (const auto& c : {Case{30, 60}, Case{120, 120}}) {
        SCOPED_TRACE(c.interval);
        ClaudeWorld fresh;
        fresh.writeCredentials(signInDocument("a", "r", kNow * 1000 + 100 * kDay * 1000));
        fresh.server.route("GET", "/api/oauth/usage", usage);
        ClaudeSource source(fresh.config());
        for (double t = 0; t < 600; t += 15) {  // the engine's 15 s ticks
            source.currentUsage(c.interval);
            fresh.clock.advance(15);
        }
        EXPECT_EQ(fresh.requestsTo("/api/oauth/usage").size(),
                  static_cast<std::size_t>(600 / c.gap));
    }
}

// A server that answers 429 and asks for a pause longer than the polling interval gets it, but
// never more than an hour; a shorter one changes nothing.
TEST_F(ClaudeSourceTest, ARetryAfterHoldsLiveRequestsUpToAnHour) {
    struct Case {
        std::string retryAfter;
        double nextAfter;  // seconds from the refused request to the next one
    };
    for (const auto& c : {Case{"900", 900}, Case{"999999", 3600}, Case{"30", 120}}) {
        SCOPED_TRACE(c.retryAfter);
        ClaudeWorld fresh;
        fresh.writeCredentials(signInDocument("a", "r", kNow * 1000 + 100 * kDay * 1000));
        fresh.server.route("GET", "/api/oauth/usage",
                           Reply{429, "{}", {{"Retry-After", c.retryAfter}}});
        ClaudeSource source(fresh.config());
        source.currentUsage(120);
        std::vector<double> times;
        for (double t = 15; t <= 4000; t += 15) {  // the engine's ticks
            fresh.clock.advance(15);
            const auto before = fresh.requestsTo("/api/oauth/usage").size();
            source.currentUsage(120);
            if (fresh.requestsTo("/api/oauth/usage").size() > before) {
                times.push_back(t);
            }
        }
        ASSERT_FALSE(times.empty());
        EXPECT_EQ(times.front(), c.nextAfter);
    }
}

TEST_F(ClaudeSourceTest, AFiguredPollIsLiveAndAnchorsTheWeek) {
    ClaudeSource source(world.config());

    const auto reading = source.currentUsage(120);

    EXPECT_EQ(reading.reason, "live");
    ASSERT_TRUE(reading.usage);
    EXPECT_EQ(testing::figures(reading.usage->five), (UsageWindow{10.0, 1'750'010'000.0}));
    EXPECT_EQ(reading.usage->observed, kNow);
    EXPECT_TRUE(source.hasLive());
    EXPECT_EQ(world.settings->number(support::kClaudeWeeklyAnchorKey), 1'750'300'000.0);
}

// Figures from Claude Code's status line are Claude Code's own replies: while they keep coming
// no request of ours goes out; five minutes after the last, polling resumes.
TEST_F(ClaudeSourceTest, StatusLineFiguresStandInForRequestsWhileFresh) {
    ClaudeSource source(world.config());
    source.currentUsage(120);  // a live reply first: its plan and per-model limits stay
    ASSERT_EQ(liveRequests(), 1u);

    source.takeStatusLine({{63.44, 1'750'020'000}, {}});
    auto reading = source.currentUsage(120);
    EXPECT_EQ(reading.reason, "live");
    ASSERT_TRUE(reading.usage);
    EXPECT_EQ(reading.usage->source, "Claude Code status line");
    EXPECT_EQ(testing::figures(reading.usage->five), (UsageWindow{63.4, 1'750'020'000.0}));
    EXPECT_EQ(testing::figures(reading.usage->week),
              (UsageWindow{20.0, 1'750'300'000.0}));  // the reply's
    EXPECT_TRUE(source.hasLive());

    // Handed over every minute: no request, not even one asked for early.
    for (int minute = 1; minute <= 10; ++minute) {
        world.clock.advance(60);
        source.takeStatusLine({{63.44 + minute, std::nullopt}, {21.0, std::nullopt}});
        source.requestNow();
        source.currentUsage(120);
    }
    EXPECT_EQ(liveRequests(), 1u);

    // Claude Code quiet: within five minutes nothing; then the ordinary polling.
    world.clock.advance(285);
    source.currentUsage(120);
    EXPECT_EQ(liveRequests(), 1u);
    world.clock.advance(15);
    reading = source.currentUsage(120);
    EXPECT_EQ(liveRequests(), 2u);
    EXPECT_EQ(reading.usage->source, "Anthropic live");
}

// Waiting for Claude Code asks nothing of the server, so the source looks again every half
// minute: once Claude Code has quit, this app renews within that, not a whole interval later.
TEST_F(ClaudeSourceTest, WhileClaudeCodeMustRenewTheSourceLooksAgainEveryHalfMinute) {
    world.writeCredentials(signInDocument("old", "old-refresh", kNow * 1000 - 60'000));
    world.server.route(
        "POST", "/v1/oauth/token",
        Reply{200, R"({"access_token":"new","refresh_token":"r2","expires_in":3600})"});
    world.claudeCodeRunning = true;
    ClaudeSource source(world.config());
    EXPECT_EQ(source.currentUsage(120).reason, kClaudeWaitingForRenewal);
    for (int tick = 0; tick < 8; ++tick) {  // two minutes of the engine's ticks
        world.clock.advance(15);
        EXPECT_EQ(source.currentUsage(120).reason, kClaudeWaitingForRenewal);
    }
    EXPECT_EQ(world.requestsTo("/v1/oauth/token").size(), 0u);

    world.claudeCodeRunning = false;
    double waited = 0;
    while (world.requestsTo("/v1/oauth/token").empty() && waited < 120) {
        world.clock.advance(15);
        waited += 15;
        source.currentUsage(120);
    }
    EXPECT_LE(waited, 30);
    EXPECT_EQ(world.requestsTo("/v1/oauth/token").size(), 1u);
}

TEST_F(ClaudeSourceTest, LiveFiguresOutliveFailuresForHalfAnHour) {
    struct Case {
        double failedAfter;
        bool kept;
    };
    for (const auto& c : {Case{20 * 60, true}, Case{31 * 60, false}}) {
        SCOPED_TRACE(c.failedAfter);
        ClaudeWorld fresh;
        fresh.writeCredentials(signInDocument("a", "r", kNow * 1000 + 100 * kDay * 1000));
        fresh.server.route("GET", "/api/oauth/usage", usage);
        ClaudeSource source(fresh.config());
        source.currentUsage(120);
        fresh.server.route("GET", "/api/oauth/usage", Reply{503, ""});
        fresh.clock.advance(c.failedAfter);

        const auto reading = source.currentUsage(120);

        EXPECT_EQ(reading.reason, "usage request refused (HTTP 503)");
        EXPECT_EQ(source.hasLive(), c.kept);
        EXPECT_EQ(reading.usage.has_value(), c.kept);
    }
}

TEST_F(ClaudeSourceTest, LogsOnceForEachChangeOfReason) {
    ClaudeSource source(world.config());
    source.currentUsage(120);
    world.clock.advance(120);
    source.currentUsage(120);  // still live: nothing new to say
    usage = Reply{500, ""};
    world.clock.advance(120);
    source.currentUsage(120);
    world.clock.advance(120);
    const auto between = source.currentUsage(120);  // same failure again
    world.clock.advance(60);
    const auto quiet = source.currentUsage(120);  // no request: the last reason is repeated

    EXPECT_EQ(between.reason, "usage request refused (HTTP 500)");
    EXPECT_EQ(quiet.reason, "usage request refused (HTTP 500)");
    EXPECT_EQ(liveRequests(), 4u);
    EXPECT_THAT(world.log.lines(),
                ElementsAre("Claude live usage: connected",
                            "Claude live usage: usage request refused (HTTP 500)"));
}

TEST_F(ClaudeSourceTest, TheFirstPollLogsItsFailure) {
    world.server.route("GET", "/api/oauth/usage", Reply{403, R"({"error":{"type":"forbidden"}})"});
    ClaudeSource source(world.config());

    const auto reading = source.currentUsage(120);

    EXPECT_FALSE(reading.usage);
    EXPECT_FALSE(source.hasLive());
    EXPECT_THAT(world.log.lines(),
                ElementsAre("Claude live usage: usage request refused (HTTP 403, forbidden)"));
}

TEST_F(ClaudeSourceTest, ARequestedRenewalPollsAtOnceAndRenewsFirst) {
    world.server.route("POST", "/v1/oauth/token",
                       Reply{200, R"({"access_token":"fresh","expires_in":3600})"});
    ClaudeSource source(world.config());
    source.currentUsage(120);
    world.clock.advance(15);

    source.requestRenewal();
    source.currentUsage(120);
    world.clock.advance(15);
    source.currentUsage(120);  // the flag was cleared

    EXPECT_EQ(liveRequests(), 2u);
    EXPECT_EQ(world.requestsTo("/v1/oauth/token").size(), 1u);
    EXPECT_EQ(world.requestsTo("/api/oauth/usage").back().header("Authorization"), "Bearer fresh");
}

// Someone asked for fresh figures: a live request within the interval, without renewing the
// sign-in, but not sooner than 5 s after the last one nor against a server's Retry-After.
TEST_F(ClaudeSourceTest, ARequestForFreshFiguresAsksEarlyButNotTooSoon) {
    struct Case {
        std::string name;
        std::optional<std::string> retryAfter;  // the first reply is a 429 asking for this
        double after;                           // seconds from the first request to the ask
        bool asks;
    };
    for (const Case& c :
         {Case{"tooSoon", std::nullopt, 2, false}, Case{"fiveSeconds", std::nullopt, 5, true},
          Case{"heldByTheServer", "900", 30, false}, Case{"shortRetryAfter", "30", 30, true}}) {
        SCOPED_TRACE(c.name);
        ClaudeWorld fresh;
        fresh.writeCredentials(signInDocument("a", "r", kNow * 1000 + 100 * kDay * 1000));
        fresh.server.route(
            "GET", "/api/oauth/usage",
            c.retryAfter ? Reply{429, "{}", {{"Retry-After", *c.retryAfter}}} : usage);
        ClaudeSource source(fresh.config());
        source.currentUsage(120);
        fresh.clock.advance(c.after);
        source.requestNow();
        source.currentUsage(120);
        EXPECT_EQ(fresh.requestsTo("/api/oauth/usage").size(), c.asks ? 2u : 1u);
        EXPECT_TRUE(fresh.requestsTo("/v1/oauth/token").empty());
        fresh.clock.advance(10);
        source.currentUsage(120);  // the ask was used up
        EXPECT_EQ(fresh.requestsTo("/api/oauth/usage").size(), c.asks ? 2u : 1u);
    }
}

// "Too many requests" without a usable Retry-After (none, or 0, which a busy server may send every
// time): the live request waits 2, 4, 8 minutes..., not 2 minutes for ever; a success ends it.
TEST_F(ClaudeSourceTest, TooManyRequestsBacksOffUntilTheFirstSuccess) {
    for (const char* header : {"", "0"}) {
        SCOPED_TRACE(header);
        ClaudeWorld fresh;
        fresh.writeCredentials(signInDocument("a", "r", kNow * 1000 + 100 * kDay * 1000));
        std::map<std::string, std::string> headers;
        if (*header != '\0') {
            headers["Retry-After"] = header;
        }
        fresh.server.route("GET", "/api/oauth/usage", Reply{429, "{}", headers});
        auto config = fresh.config();
        config.jitter = [] { return 0.0; };
        ClaudeSource source(std::move(config));
        std::vector<double> asked;
        const auto tick = [&] {
            const std::size_t before = fresh.requestsTo("/api/oauth/usage").size();
            source.currentUsage(120);
            if (fresh.requestsTo("/api/oauth/usage").size() > before) {
                asked.push_back(fresh.clock.steadyNow());
            }
            fresh.clock.advance(15);
        };
        while (asked.size() < 5) {
            tick();
        }
        for (std::size_t i = 0; i + 1 < asked.size(); ++i) {
            const double expected = 120.0 * (1 << i);
            EXPECT_GE(asked[i + 1] - asked[i], expected) << "gap " << i;
            EXPECT_LT(asked[i + 1] - asked[i], expected + 15) << "gap " << i;
        }
        fresh.server.route("GET", "/api/oauth/usage", usage);
        const std::size_t answered = asked.size();
        while (asked.size() < answered + 3) {
            tick();
        }
        EXPECT_LT(asked[answered + 2] - asked[answered + 1], 135);
    }
}

TEST_F(ClaudeSourceTest, OddIntervalsAndWallClockJumpsKeepTheLiveSchedule) {
    ClaudeSource source(world.config());
    source.currentUsage(std::numeric_limits<double>::quiet_NaN());
    world.clock.advance(60);
    source.currentUsage(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(liveRequests(), 2u);

    world.clock.jumpWall(-kDay);  // the wall clock was a day ahead and is corrected
    source.currentUsage(120);
    EXPECT_EQ(liveRequests(), 2u);  // not due: 60 s have not passed
    world.clock.advance(60);
    source.currentUsage(120);
    EXPECT_EQ(liveRequests(), 3u);
}

TEST_F(ClaudeSourceTest, AppSampleAloneWithTheStoredAnchor) {
    std::filesystem::remove(world.configDir / ".credentials.json");  // signed out
    writeSample(kNow - 60, 12, 34);
    struct Case {
        const char* name;
        std::function<void()> store;
        std::optional<double> weekReset;
    };
    const Case cases[] = {
        {"anchor ten days back",
         [&] { world.settings->setNumber(support::kClaudeWeeklyAnchorKey, kNow - 10 * kDay); },
         kNow + 4 * kDay},
        {"anchor not a number",
         [&] { world.settings->setString(support::kClaudeWeeklyAnchorKey, "soon"); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.store();
        ClaudeSource source(world.config());
        const auto reading = source.currentUsage(120);
        EXPECT_EQ(reading.reason, std::string(kClaudeNotSignedIn));
        ASSERT_TRUE(reading.usage);
        EXPECT_EQ(testing::figures(reading.usage->five), (UsageWindow{12.0, std::nullopt}));
        EXPECT_EQ(testing::figures(reading.usage->week), (UsageWindow{34.0, c.weekReset}));
        EXPECT_EQ(reading.usage->source, "Claude app");
        EXPECT_FALSE(reading.usage->plan);
    }
    EXPECT_EQ(liveRequests(), 0u);
}

TEST_F(ClaudeSourceTest, TheAppFileIsReadOnEveryPoll) {
    ClaudeSource source(world.config());
    source.currentUsage(120);
    writeSample(kNow + 10, 15, 25);  // newer than the live reading
    world.clock.advance(15);

    const auto reading = source.currentUsage(120);

    ASSERT_TRUE(reading.usage);
    EXPECT_EQ(testing::figures(reading.usage->five), (UsageWindow{15.0, 1'750'010'000.0}));
    EXPECT_EQ(testing::figures(reading.usage->week), (UsageWindow{25.0, 1'750'300'000.0}));
    EXPECT_EQ(reading.usage->source, "Claude app");
    EXPECT_EQ(reading.reason, "live");
    EXPECT_EQ(liveRequests(), 1u);
}

TEST_F(ClaudeSourceTest, NoFiguresAnywhereGivesTheReasonAlone) {
    std::filesystem::remove(world.configDir / ".credentials.json");
    ClaudeSource source(world.config());

    const auto reading = source.currentUsage(120);

    EXPECT_FALSE(reading.usage);
    EXPECT_EQ(reading.reason, std::string(kClaudeNotSignedIn));
    EXPECT_THAT(world.log.lines(),
                ElementsAre("Claude live usage: " + std::string(kClaudeNotSignedIn)));
}

}  // namespace
}  // namespace nuvro::sources
