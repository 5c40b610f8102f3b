#include "sources/openai/openai_source.h"

#include "codex_test_support.h"
#include "sources/backoff.h"
#include "sources/openai/openai_live.h"
#include "support/settings_store.h"
#include "testing/fake_clock.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"
#include "testing/usage_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::sources {
namespace {

using codex_test::eventLine;
using codex_test::rateLimitLine;
using codex_test::writeLog;
using testing::FakeClock;
using testing::LoopbackServer;
using testing::Reply;
using testing::TempDir;

constexpr double kNow = 1'750'000'000;
constexpr const char* kUsagePath = "/backend-api/wham/usage";
constexpr const char* kLiveReply =
    R"({"plan_type":"pro",)"
    R"("rate_limit":{"primary_window":{"used_percent":5,"limit_window_seconds":18000}}})";

class OpenAISourceTest : public ::testing::Test {
protected:
    OpenAISourceTest() : settings_(dir_ / "settings.json"), clock_(kNow) {
        settings_.setString(support::kChatGPTHostKey, server_.baseURL());
        testing::writeFile(codexHome() / "auth.json", R"({"tokens":{"access_token":"tok"}})");
    }

    OpenAISourceConfig config() {
        return OpenAISourceConfig{
            .clock = clock_,
            .settings = settings_,
            .log = [this](std::string line) { logged_.push_back(std::move(line)); },
            .codexHome = codexHome(),
            .appVersion = "1.0",
        };
    }

    std::filesystem::path codexHome() const { return dir_ / "codex"; }
    std::filesystem::path sessions() const { return codexHome() / "sessions"; }
    void reply(int status, std::string body) {
        server_.route("GET", kUsagePath, Reply{status, std::move(body)});
    }
    // A session log under a date folder, written `age` seconds before the clock's now.
    void session(const std::string& name, const std::vector<std::string>& lines, double age) {
        writeLog(sessions() / "2025" / "06" / "15" / name, lines, clock_.now() - age);
    }

    TempDir dir_;
    LoopbackServer server_;
    support::SettingsStore settings_;
    FakeClock clock_;
    std::vector<std::string> logged_;
};

TEST_F(OpenAISourceTest, firstPollLogsTheLiveFeed) {
    reply(200, kLiveReply);
    OpenAISource source(config());
    const auto usage = source.currentUsage(120);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->source, "live feed");
    EXPECT_EQ(usage->five.pct, 5);
    EXPECT_EQ(usage->plan, "PRO");
    EXPECT_EQ(logged_, std::vector<std::string>{"OpenAI source: live feed"});
}

TEST_F(OpenAISourceTest, refusedLiveFeedFallsBackToTheLogs) {
    reply(401, R"({"error":"unauthorized"})");
    session("rollout-a.jsonl", {rateLimitLine("2025-06-15T10:00:00Z", 33)}, 30);
    OpenAISource source(config());
    const auto usage = source.currentUsage(120);
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->source, "Codex logs");
    EXPECT_EQ(usage->five.pct, 33);
    // The figures are as old as the record Codex wrote, and say they come from its logs.
    EXPECT_EQ(usage->observed, 1'749'981'600);  // 2025-06-15T10:00:00Z
    EXPECT_EQ(usage->five.observed, 1'749'981'600);
    EXPECT_EQ(usage->five.origin, model::Origin::codexLogs);
    EXPECT_EQ(logged_, std::vector<std::string>{"OpenAI source: Codex logs (live feed HTTP 401)"});
}

TEST_F(OpenAISourceTest, withNothingNewTheLastFiguresStay) {
    reply(200, kLiveReply);
    OpenAISource source(config());
    const auto first = source.currentUsage(120);
    ASSERT_TRUE(first);

    reply(503, "");
    clock_.advance(120);
    EXPECT_EQ(source.currentUsage(120), first);
    clock_.advance(120);
    EXPECT_EQ(source.currentUsage(120), first);
    // One line per change of source text, not one per poll.
    EXPECT_EQ(logged_,
              (std::vector<std::string>{"OpenAI source: live feed",
                                        "OpenAI source: nothing yet (live feed HTTP 503)"}));
    EXPECT_EQ(source.lastSource(), "nothing yet (live feed HTTP 503)");
}

TEST_F(OpenAISourceTest, withinTheIntervalNothingIsAskedOrRead) {
    reply(401, "");
    session("rollout-a.jsonl", {rateLimitLine("2025-06-15T10:00:00Z", 33)}, 30);
    OpenAISource source(config());
    const auto first = source.currentUsage(10);  // shorter than the 60 s floor
    const SessionLogCounters before = source.counters();

    clock_.advance(59);
    EXPECT_EQ(source.currentUsage(10), first);
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(source.counters().tailsRead, before.tailsRead);
    EXPECT_EQ(source.counters().stats, before.stats);

    clock_.advance(1);
    source.currentUsage(10);
    EXPECT_EQ(server_.requests().size(), 2u);
}

// Someone asked for fresh figures: the feed is asked within the interval, but not sooner than
// 5 s after the last request, and the ask is used up either way.
TEST_F(OpenAISourceTest, aRequestForFreshFiguresAsksEarlyButNotTooSoon) {
    reply(200, "{}");
    OpenAISource source(config());
    source.currentUsage(120);
    struct Step {
        double advance;
        bool ask;
        std::size_t requests;  // in all, after the step
    };
    for (const Step& step : {Step{2, true, 1}, Step{1, false, 1}, Step{3, false, 1},
                             Step{0, true, 2}, Step{1, false, 2}, Step{10, true, 3}}) {
        clock_.advance(step.advance);
        if (step.ask) {
            source.requestNow();
        }
        source.currentUsage(120);
        EXPECT_EQ(server_.requests().size(), step.requests) << clock_.steadyNow();
    }
}

TEST(TooManyRequestsWait, RetryAfterOrAPauseThatGrowsWithJitter) {
    const struct {
        std::optional<double> retryAfter;
        int streak;
        double jitter;
        double wait;
    } cases[] = {
        {30, 1, 0, 30},
        {600, 4, 1, 600},
        {1e9, 1, 0, 3600},
        {std::nullopt, 1, 0, 120},
        {std::nullopt, 2, 0, 240},
        {std::nullopt, 4, 0, 960},
        {std::nullopt, 5, 0, 1800},
        {std::nullopt, 50, 0, 1800},
        {0, 1, 0, 120},
        {-5, 2, 0, 240},
        {std::nan(""), 1, 0, 120},
        {std::nullopt, 1, 1, 144},
        {std::nullopt, 1, -1, 96},
        {std::nullopt, 5, 1, 2160},
        {std::nullopt, 1, 7, 144},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(tooManyRequestsWait(c.retryAfter, c.streak, c.jitter), c.wait)
            << (c.retryAfter ? std::to_string(*c.retryAfter) : "none") << ", streak " << c.streak
            << ", jitter " << c.jitter;
    }
    for (int i = 0; i < 100; ++i) {
        const double jitter = randomJitter();
        EXPECT_GE(jitter, -1.0);
        EXPECT_LE(jitter, 1.0);
    }
}

// After "too many requests" the feed is asked again only after the server's Retry-After, or a
// pause growing from 2 to 30 minutes; an early request does not jump it; the first success ends it.
TEST_F(OpenAISourceTest, tooManyRequestsBacksOffUntilTheFirstSuccess) {
    const struct {
        const char* name;
        std::map<std::string, std::string> headers;
        std::vector<double> gaps;
    } cases[] = {
        {"no Retry-After", {}, {120, 240, 480, 960, 1800, 1800}},
        {"Retry-After 0", {{"Retry-After", "0"}}, {120, 240, 480, 960, 1800, 1800}},
        {"Retry-After 600", {{"Retry-After", "600"}}, {600, 600, 600}},
        {"Retry-After far off", {{"Retry-After", "99999999"}}, {3600, 3600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.clearRequests();
        server_.route("GET", kUsagePath, Reply{429, R"({"error":"slow down"})", c.headers});
        auto cfg = config();
        cfg.jitter = [] { return 0.0; };
        OpenAISource source(std::move(cfg));
        const double start = clock_.steadyNow();
        std::vector<double> asked;
        const auto tick = [&] {
            const std::size_t before = server_.requests().size();
            source.currentUsage(120);
            if (server_.requests().size() > before) {
                asked.push_back(clock_.steadyNow() - start);
            }
            clock_.advance(15);
        };
        while (asked.size() <= c.gaps.size()) {
            if (asked.size() == 2) {
                source.requestNow();  // refused while the server's pause lasts
            }
            tick();
        }
        for (std::size_t i = 0; i < c.gaps.size(); ++i) {
            // Ticks come every 15 s: a request goes at the first tick after its time.
            EXPECT_GE(asked[i + 1] - asked[i], c.gaps[i]) << "gap " << i;
            EXPECT_LT(asked[i + 1] - asked[i], c.gaps[i] + 15) << "gap " << i;
        }
        // Answered again: the ordinary interval comes back at once.
        reply(200, kLiveReply);
        const std::size_t answered = asked.size();
        while (asked.size() < answered + 3) {
            tick();
        }
        EXPECT_LT(asked[answered + 1] - asked[answered], 135);
        EXPECT_LT(asked[answered + 2] - asked[answered + 1], 135);
    }
}

TEST_F(OpenAISourceTest, aScopeRefusalStopsTheLiveFeedUntilCodexSignsInAgain) {
    reply(403, R"({"error":{"message":"Missing scopes: api.usage.read","code":"missing_scope"}})");
    session("rollout-a.jsonl", {rateLimitLine("2025-06-15T10:00:00Z", 33)}, 60);
    OpenAISource source(config());

    for (int poll = 0; poll < 4; ++poll) {
        const auto usage = source.currentUsage(120);
        ASSERT_TRUE(usage);
        EXPECT_EQ(usage->source, "Codex logs");
        clock_.advance(121);
    }
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(source.lastSource(), "Codex logs (" + std::string(kCodexScopeMissing) + ")");
    EXPECT_EQ(source.problem(), kCodexScopeMissing);

    testing::writeFile(codexHome() / "auth.json", R"({"tokens":{"access_token":"tok2"}})");
    reply(200, kLiveReply);
    EXPECT_EQ(source.currentUsage(120)->source, "live feed");
    EXPECT_EQ(server_.requests().size(), 2u);
    EXPECT_EQ(source.problem(), "");
}

TEST_F(OpenAISourceTest, wallClockJumpsDoNotMoveTheLiveFeedSchedule) {
    reply(200, kLiveReply);
    OpenAISource source(config());
    source.currentUsage(120);
    for (const double jump : {-86'400.0, 86'400.0}) {
        clock_.jumpWall(jump);
        source.currentUsage(120);
        EXPECT_EQ(server_.requests().size(), 1u) << "after a jump of " << jump << " s";
    }
    clock_.advance(119);
    source.currentUsage(120);
    EXPECT_EQ(server_.requests().size(), 1u);
    clock_.advance(1);
    source.currentUsage(120);
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(OpenAISourceTest, greatestTimestampWinsAcrossFiles) {
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> files;  // newest file first
        double fivePct;
    } cases[] = {
        {"greater timestamp in an older file",
         {{rateLimitLine("2025-06-15T10:00:01Z", 1)}, {rateLimitLine("2025-06-15T10:00:09Z", 9)}},
         9},
        {"no timestamp loses to any",
         {{rateLimitLine("", 1)}, {rateLimitLine("2025-01-01T00:00:00Z", 2)}},
         2},
        {"of equal timestamps the first found stays",
         {{rateLimitLine("2025-06-15T10:00:01Z", 1)}, {rateLimitLine("2025-06-15T10:00:01Z", 2)}},
         1},
        {"of records without timestamp the first found stays",
         {{rateLimitLine("", 1)}, {rateLimitLine("", 2)}},
         1},
        {"a file without a record gives nothing",
         {{eventLine("task_started")}, {rateLimitLine("2025-06-15T10:00:01Z", 2)}},
         2},
        {"only the six newest files are searched",
         {{rateLimitLine("2025-06-15T10:00:01Z", 1)},
          {},
          {},
          {},
          {},
          {},
          {rateLimitLine("2025-06-15T10:00:09Z", 9)}},
         1},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(sessions());
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            session("rollout-" + std::to_string(i) + ".jsonl", c.files[i],
                    10 + static_cast<double>(i));
        }
        OpenAISource source(config());
        const auto usage = source.usageFromSessionLogs();
        ASSERT_TRUE(usage) << c.name;
        EXPECT_EQ(usage->five.pct, c.fivePct) << c.name;
    }
}

TEST_F(OpenAISourceTest, recordOfAnotherLimitIsNotShown) {
    // Codex's own log: the Codex limit's record is followed by another model's.
    const auto fixture = codex_test::fixtureDir() / "sessions";
    std::filesystem::create_directories(sessions());
    std::filesystem::copy(fixture, sessions(), std::filesystem::copy_options::recursive);
    OpenAISource source(config());
    const auto usage = source.usageFromSessionLogs();
    ASSERT_TRUE(usage);
    EXPECT_EQ(testing::figures(usage->five), (model::UsageWindow{23.0, 1749988800}));
    EXPECT_EQ(testing::figures(usage->week), (model::UsageWindow{61.0, 1750406400}));
}

TEST_F(OpenAISourceTest, noSessionsFolderGivesNothing) {
    OpenAISource source(config());
    EXPECT_EQ(source.usageFromSessionLogs(), std::nullopt);
    EXPECT_EQ(source.codexActivity(), "");
    EXPECT_TRUE(source.recentSessionLogs(8).empty());
}

TEST_F(OpenAISourceTest, activityHasOneLetterPerRecentSession) {
    session("rollout-w.jsonl", {eventLine("task_started")}, 60);
    session("rollout-t.jsonl", {eventLine("task_complete")}, 200);
    session("rollout-e.jsonl", {eventLine("error")}, 300);
    session("rollout-i.jsonl", {eventLine("task_started")}, 180 + 300);
    session("rollout-aborted.jsonl", {eventLine("turn_aborted")}, 1000);
    session("rollout-old.jsonl", {eventLine("task_started")}, 31 * 60);
    OpenAISource source(config());
    EXPECT_EQ(source.codexActivity(), "wteii");
}

TEST_F(OpenAISourceTest, activityKeepsSixLettersFromTheNewestFiles) {
    // Ten recent sessions, newest first: w t e i w t e i w t.
    const char* events[] = {"task_started", "task_complete", "error", "turn_aborted"};
    for (int i = 0; i < 10; ++i) {
        session("rollout-" + std::to_string(i) + ".jsonl", {eventLine(events[i % 4])}, 10 + i);
    }
    OpenAISource source(config());
    EXPECT_EQ(source.codexActivity(), "wteiwt");
}

TEST_F(OpenAISourceTest, unchangedLogsAreAnsweredWithoutReading) {
    session("rollout-a.jsonl",
            {eventLine("task_started"), rateLimitLine("2025-06-15T10:00:02Z", 33)}, 60);
    session("rollout-b.jsonl",
            {eventLine("task_complete"), rateLimitLine("2025-06-15T10:00:01Z", 7)}, 200);
    OpenAISource source(config());
    EXPECT_EQ(source.codexActivity(), "wt");
    const auto usage = source.usageFromSessionLogs();
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->five.pct, 33);
    const SessionLogCounters first = source.counters();
    EXPECT_EQ(first.tailsRead, 4u);
    EXPECT_GT(first.bytesRead, 0u);

    EXPECT_EQ(source.codexActivity(), "wt");
    EXPECT_EQ(source.usageFromSessionLogs(), usage);
    // The age, and with it the letter, moves on without a read: "w" lasts two minutes.
    clock_.advance(90);
    EXPECT_EQ(source.codexActivity(), "it");
    const SessionLogCounters later = source.counters();
    EXPECT_EQ(later.bytesRead, first.bytesRead);
    EXPECT_EQ(later.linesParsed, first.linesParsed);
    EXPECT_EQ(later.tailsRead, first.tailsRead);
    EXPECT_EQ(later.tailsUnchanged - first.tailsUnchanged, 6u);
    EXPECT_EQ(later.stats - first.stats, 6u) << "one stat per search";
}

TEST_F(OpenAISourceTest, appendedLinesAreAllThatIsReadAgain) {
    std::vector<std::string> lines{eventLine("task_complete"),
                                   rateLimitLine("2025-06-15T10:00:01Z", 10)};
    for (int i = 0; i < 2000; ++i) {
        lines.push_back(eventLine("agent_message"));  // a long turn after the last record
    }
    session("rollout-a.jsonl", lines, 100);
    OpenAISource source(config());
    EXPECT_EQ(source.codexActivity(), "t");
    EXPECT_EQ(source.usageFromSessionLogs()->five.pct, 10);
    const SessionLogCounters first = source.counters();

    const std::string added =
        eventLine("task_started") + "\n" + rateLimitLine("2025-06-15T10:00:05Z", 55) + "\n";
    const auto file = sessions() / "2025" / "06" / "15" / "rollout-a.jsonl";
    codex_test::appendText(file, added);
    codex_test::setModified(file, kNow - 10);
    EXPECT_EQ(source.codexActivity(), "w");
    EXPECT_EQ(source.usageFromSessionLogs()->five.pct, 55);
    const SessionLogCounters later = source.counters();
    EXPECT_EQ(later.tailsGrown - first.tailsGrown, 2u);
    EXPECT_EQ(later.bytesRead - first.bytesRead, 2 * added.size());
}

TEST_F(OpenAISourceTest, onlyTheLogsOfTheLastTickAreKept) {
    session("rollout-a.jsonl", {eventLine("task_started")}, 10);
    session("rollout-b.jsonl", {eventLine("task_complete")}, 20);
    const auto b = sessions() / "2025" / "06" / "15" / "rollout-b.jsonl";
    OpenAISource source(config());
    EXPECT_EQ(source.codexActivity(), "wt");

    codex_test::setModified(b, kNow - 3600);  // too old for a letter: not looked at
    EXPECT_EQ(source.codexActivity(), "w");
    codex_test::setModified(b, kNow - 20);  // back as it was, but forgotten: read again
    const SessionLogCounters before = source.counters();
    EXPECT_EQ(source.codexActivity(), "wt");
    const SessionLogCounters after = source.counters();
    EXPECT_EQ(after.tailsRead - before.tailsRead, 1u);
    EXPECT_EQ(after.tailsUnchanged - before.tailsUnchanged, 1u);
}

TEST_F(OpenAISourceTest, recentSessionLogsAreNewestFirst) {
    session("rollout-b.jsonl", {}, 20);
    session("rollout-a.jsonl", {}, 10);
    writeLog(sessions() / "2024" / "12" / "01" / "rollout-resumed.jsonl", {}, kNow - 5);
    OpenAISource source(config());
    const auto files = source.recentSessionLogs(2);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path.filename(), "rollout-resumed.jsonl");
    EXPECT_EQ(files[0].modified, kNow - 5);
    EXPECT_EQ(files[1].path.filename(), "rollout-a.jsonl");
}

}  // namespace
}  // namespace nuvro::sources
