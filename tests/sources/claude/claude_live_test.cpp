#include "sources/claude/claude_live.h"

#include "claude_test_support.h"
#include "support/locations.h"
#include "testing/hostile_files.h"
#include "testing/scoped_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace nuvro::sources {
namespace {

using testing::ClaudeWorld;
using ::testing::Each;
using ::testing::ElementsAre;
using testing::FakeSecurityTool;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::readFile;
using testing::ReceivedRequest;
using testing::Reply;
using testing::signInDocument;
using testing::writeFile;
using testing::writeScript;

const std::string kUsage = "/api/oauth/usage";
const std::string kToken = "/v1/oauth/token";
const std::string kWindows =
    R"({"five_hour":{"utilization":12.34,"resets_at":"2025-06-15T20:00:00Z"},)"
    R"("seven_day":{"utilization":40,"resets_at":"2025-06-20T00:00:00Z"}})";

// A usage endpoint that accepts only `goodToken` and refuses everything else with 401.
Reply usageFor(const ReceivedRequest& request, const std::string& goodToken) {
    if (request.header("Authorization") == "Bearer " + goodToken) {
        return {200, kWindows};
    }
    return {401, R"({"type":"error","error":{"type":"authentication_error"}})"};
}

// An "expiresAt" long past: the sign-in must be renewed before it is used.
constexpr double kExpired = 1.0;

Reply renewedTokens(double expiresIn = 7200) {
    return {200, nlohmann::json{{"access_token", "new-access"},
                                {"refresh_token", "new-refresh"},
                                {"expires_in", expiresIn}}
                     .dump()};
}

class ClaudeLiveTest : public ::testing::Test {
protected:
    double nowMs() const { return world.clock.now() * 1000.0; }
    std::vector<std::string> authorizations() const {
        std::vector<std::string> out;
        for (const auto& r : world.requestsTo(kUsage)) {
            out.push_back(r.header("Authorization"));
        }
        return out;
    }

    ClaudeWorld world;
};

struct RenewalCase {
    const char* name;
    std::optional<double> expiresInMinutes;  // absent: no "expiresAt"
    bool hasRefreshToken;
    bool force;
    bool renewed;
};

void PrintTo(const RenewalCase& c, std::ostream* os) {
    *os << c.name;
}

class RenewalBeforeRequest : public ClaudeLiveTest,
                             public ::testing::WithParamInterface<RenewalCase> {};

// A token still valid is never renewed (Claude Code may hold the same refresh token); one that
// has expired, or a renewal asked for, is.
TEST_P(RenewalBeforeRequest, RenewsOnlyOnceExpiredOrWhenForced) {
    const auto& c = GetParam();
    std::optional<double> expiresAt;
    if (c.expiresInMinutes) {
        expiresAt = nowMs() + *c.expiresInMinutes * 60'000;
    }
    world.writeCredentials(signInDocument(
        "old-access", c.hasRefreshToken ? std::optional<std::string>("old-refresh") : std::nullopt,
        expiresAt));
    world.server.route("POST", kToken, renewedTokens());
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());

    const auto reading = live.fetchClaudeLive(c.force);

    EXPECT_EQ(reading.reason, "live");
    EXPECT_EQ(world.requestsTo(kToken).size(), c.renewed ? 1u : 0u);
    EXPECT_THAT(authorizations(),
                ElementsAre(c.renewed ? "Bearer new-access" : "Bearer old-access"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenewalBeforeRequest,
    ::testing::Values(RenewalCase{"ExpiredAMinuteAgo", -1.0, true, false, true},
                      RenewalCase{"ExpiresInAMinute", 1.0, true, false, false},
                      RenewalCase{"ExpiresIn29Minutes", 29.0, true, false, false},
                      RenewalCase{"ForcedAt31Minutes", 31.0, true, true, true},
                      RenewalCase{"NoExpiry", std::nullopt, true, false, false},
                      RenewalCase{"NoRefreshToken", std::nullopt, false, false, false},
                      RenewalCase{"NoRefreshTokenForced", 1.0, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClaudeLiveTest, RenewalRequestAndStoredResult) {
    world.writeCredentials(signInDocument("old-access", "old-refresh", kExpired));
    world.server.route("POST", kToken, renewedTokens(7200));
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());

    ASSERT_EQ(live.fetchClaudeLive(false).reason, "live");

    const auto tokenRequests = world.requestsTo(kToken);
    ASSERT_EQ(tokenRequests.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(tokenRequests[0].body),
              (nlohmann::json{{"grant_type", "refresh_token"},
                              {"refresh_token", "old-refresh"},
                              {"client_id", "9d1c250a-e61b-44d9-88ed-5944d1962f5e"}}));
    EXPECT_EQ(tokenRequests[0].header("User-Agent"), "claude-code/2.1.290");
    EXPECT_EQ(tokenRequests[0].header("Content-Type"), "application/json");

    auto expected = signInDocument("new-access", "new-refresh", nowMs() + 7'200'000);
    EXPECT_EQ(world.storedCredentials(), expected);
    EXPECT_THAT(world.log.lines(), ElementsAre("Claude sign-in renewed"));

    // The stored expiry now holds: the next request goes out without a renewal.
    ASSERT_EQ(live.fetchClaudeLive(false).reason, "live");
    EXPECT_EQ(world.requestsTo(kToken).size(), 1u);
}

TEST_F(ClaudeLiveTest, UsageRequestCarriesTheClaudeCodeHeaders) {
    world.writeCredentials(signInDocument("access", "refresh", nowMs() + 3'600'000));
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());

    const auto reading = live.fetchClaudeLive(false);

    ASSERT_TRUE(reading.usage);
    EXPECT_EQ(reading.usage->source, "Anthropic live");
    EXPECT_EQ(reading.usage->plan, "MAX 20X");
    EXPECT_EQ(reading.usage->observed, 0);
    const auto requests = world.requestsTo(kUsage);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer access");
    EXPECT_EQ(requests[0].header("User-Agent"), "claude-code/2.1.290");
    EXPECT_EQ(requests[0].header("anthropic-beta"), "oauth-2025-04-20");
}

TEST_F(ClaudeLiveTest, ARefusalIsFollowedByOneRenewalAndOneRetry) {
    world.writeCredentials(signInDocument("old-access", "old-refresh", nowMs() + 3'600'000));
    world.server.route("POST", kToken, renewedTokens());
    world.server.route("GET", kUsage,
                       [](const ReceivedRequest& r) { return usageFor(r, "new-access"); });
    ClaudeLive live(world.config());

    const auto reading = live.fetchClaudeLive(false);

    EXPECT_EQ(reading.reason, "live");
    EXPECT_EQ(world.requestsTo(kToken).size(), 1u);
    EXPECT_THAT(authorizations(), ElementsAre("Bearer old-access", "Bearer new-access"));
}

TEST_F(ClaudeLiveTest, ASecondRefusalEndsTheCall) {
    world.writeCredentials(signInDocument("old-access", "old-refresh", nowMs() + 3'600'000));
    world.server.route("POST", kToken, renewedTokens());
    world.server.route("GET", kUsage, [](const ReceivedRequest& r) { return usageFor(r, "none"); });
    ClaudeLive live(world.config());

    const auto reading = live.fetchClaudeLive(false);

    EXPECT_FALSE(reading.usage);
    EXPECT_EQ(reading.reason,
              "usage request refused (HTTP 401, authentication_error) - connect Claude again");
    EXPECT_EQ(world.requestsTo(kToken).size(), 1u);
    EXPECT_EQ(world.requestsTo(kUsage).size(), 2u);
}

TEST_F(ClaudeLiveTest, AForbiddenReplyIsNotRenewed) {
    world.writeCredentials(signInDocument("access", "refresh", nowMs() + 3'600'000));
    world.server.route("POST", kToken, renewedTokens());
    world.server.route("GET", kUsage,
                       Reply{403, R"({"error":{"type":"permission_error","message":"no"}})"});
    ClaudeLive live(world.config());

    const auto reading = live.fetchClaudeLive(false);

    EXPECT_EQ(reading.reason, "usage request refused (HTTP 403, permission_error)");
    EXPECT_EQ(world.requestsTo(kToken).size(), 0u);
    EXPECT_EQ(world.requestsTo(kUsage).size(), 1u);
}

TEST_F(ClaudeLiveTest, ARefusedRenewalEndsTheCallBeforeTheUsageRequest) {
    world.writeCredentials(signInDocument("access", "refresh", nowMs() - 60'000));
    world.server.route("POST", kToken, Reply{400, R"({"error":"invalid_grant"})"});
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());

    const auto reading = live.fetchClaudeLive(false);

    EXPECT_EQ(reading.reason,
              "usage request refused (HTTP 400, invalid_grant) - connect Claude again");
    EXPECT_EQ(world.requestsTo(kUsage).size(), 0u);
    EXPECT_TRUE(world.log.lines().empty());
}

TEST_F(ClaudeLiveTest, ASignInRenewedElsewhereIsTakenWithoutARequest) {
    world.writeCredentials(signInDocument("renewed-by-claude-code", "fresh", nowMs() + 3'600'000));
    world.server.route("POST", kToken, renewedTokens());
    ClaudeLive live(world.config());
    const ClaudeSignIn inHand{signInDocument("stale", "spent", nowMs()), false, std::nullopt,
                              "file"};

    auto renewed = live.renewClaudeSignIn(inHand);

    ASSERT_TRUE(renewed.ok());
    ASSERT_TRUE(*renewed);
    EXPECT_EQ(oauthAccessToken(*(*renewed)->document), "renewed-by-claude-code");
    EXPECT_EQ(world.requestsTo(kToken).size(), 0u);
}

TEST_F(ClaudeLiveTest, ATokenReplyWithoutAccessTokenKeepsTheSignInInHand) {
    world.writeCredentials(signInDocument("access", "refresh", kExpired));
    world.server.route("POST", kToken, Reply{200, R"({"token_type":"bearer"})"});
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());

    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");
    EXPECT_THAT(authorizations(), ElementsAre("Bearer access"));
    EXPECT_EQ(world.storedCredentials(), signInDocument("access", "refresh", kExpired));
}

// The token endpoint need not rotate the refresh token; blanking the stored one would sign out
// this app and Claude Code at the next renewal.
TEST_F(ClaudeLiveTest, ATokenReplyWithoutARefreshTokenKeepsTheStoredOne) {
    world.writeCredentials(signInDocument("old-access", "old-refresh", kExpired));
    world.server.route("POST", kToken,
                       Reply{200, R"({"access_token":"new-access","expires_in":7200})"});
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());

    ASSERT_EQ(live.fetchClaudeLive(false).reason, "live");

    EXPECT_EQ(world.storedCredentials(),
              signInDocument("new-access", "old-refresh", nowMs() + 7'200'000));
}

// Claude Code signs out by emptying its sign-in; a sign-in may also lack a refresh token. A
// process that only reads (`mayRenew` off) never renews, and asks nothing with an expired token.
TEST_F(ClaudeLiveTest, SignInsByStateAndWhoMayRenew) {
    struct Case {
        const char* name;
        std::string access;
        std::string refresh;
        double expiresInMinutes;  // 0: "expiresAt" 0, as Claude Code's sign-out writes it
        bool mayRenew;
        std::string reason;
        std::size_t tokenRequests;
        std::size_t usageRequests;
    };
    const Case cases[] = {
        {"emptied", "", "", 0, true, std::string(kClaudeNoAccount), 0, 0},
        {"emptied, read only", "", "", 0, false, std::string(kClaudeNoAccount), 0, 0},
        {"no refresh token, expired", "access", "", -5, true, "live", 0, 1},
        {"no refresh token, valid", "access", "", 60, true, "live", 0, 1},
        {"valid", "access", "refresh", 60, true, "live", 0, 1},
        {"about to expire", "access", "refresh", 10, true, "live", 0, 1},
        {"expired", "access", "refresh", -5, true, "live", 1, 1},
        {"about to expire, read only", "access", "refresh", 10, false, "live", 0, 1},
        {"expired, read only", "access", "refresh", -5, false,
         std::string(kClaudeWaitingForRenewal), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeWorld w;
        const double now = w.clock.now() * 1000.0;
        w.writeCredentials(
            signInDocument(c.access, c.refresh,
                           c.expiresInMinutes == 0 ? 0.0 : now + c.expiresInMinutes * 60'000));
        const auto stored = w.storedCredentials();
        w.server.route("POST", kToken, renewedTokens());
        w.server.route("GET", kUsage, Reply{200, kWindows});
        auto config = w.config();
        config.mayRenew = c.mayRenew;
        ClaudeLive live(std::move(config));

        EXPECT_EQ(live.fetchClaudeLive(false).reason, c.reason);
        EXPECT_EQ(w.requestsTo(kToken).size(), c.tokenRequests);
        EXPECT_EQ(w.requestsTo(kUsage).size(), c.usageRequests);
        if (!c.mayRenew) {
            EXPECT_EQ(w.storedCredentials(), stored) << "a reading process wrote the sign-in";
        }
    }
}

// Even a refusal makes a reading process renew nothing: the refresh token stays unspent.
TEST_F(ClaudeLiveTest, AReadingProcessTakesARefusalWithoutRenewing) {
    world.writeCredentials(signInDocument("revoked", "refresh", nowMs() + 3'600'000));
    world.server.route("POST", kToken, renewedTokens());
    world.server.route("GET", kUsage, [](const ReceivedRequest& r) { return usageFor(r, "x"); });
    auto config = world.config();
    config.mayRenew = false;
    ClaudeLive live(std::move(config));

    EXPECT_EQ(live.fetchClaudeLive(true).reason,
              "usage request refused (HTTP 401, authentication_error) - connect Claude again");
    EXPECT_EQ(world.requestsTo(kToken).size(), 0u);
}

// While Claude Code runs it holds the refresh token in memory and renews with it itself: the app
// waits for it, before a request (an expired token) and after a refusal alike.
TEST_F(ClaudeLiveTest, WhileClaudeCodeRunsNothingIsRenewed) {
    world.claudeCodeRunning = true;
    world.server.route("POST", kToken, renewedTokens());
    world.server.route("GET", kUsage,
                       [](const ReceivedRequest& r) { return usageFor(r, "new-access"); });
    ClaudeLive live(world.config());

    world.writeCredentials(signInDocument("old-access", "old-refresh", kExpired));
    EXPECT_EQ(live.fetchClaudeLive(false).reason, kClaudeWaitingForRenewal);
    EXPECT_TRUE(world.requestsTo(kUsage).empty());
    world.writeCredentials(signInDocument("old-access", "old-refresh", nowMs() + 3'600'000));
    EXPECT_EQ(live.fetchClaudeLive(false).reason, kClaudeWaitingForRenewal);  // after a 401
    EXPECT_EQ(world.requestsTo(kUsage).size(), 1u);
    EXPECT_TRUE(world.requestsTo(kToken).empty());
    EXPECT_EQ(world.storedCredentials(),
              signInDocument("old-access", "old-refresh", nowMs() + 3'600'000));

    // Claude Code renews and writes its sign-in: the app takes it up at once.
    world.writeCredentials(signInDocument("new-access", "cc-refresh", nowMs() + 3'600'000));
    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");
    EXPECT_TRUE(world.requestsTo(kToken).empty());

    // Once it has quit, an expired sign-in is the app's to renew.
    world.claudeCodeRunning = false;
    world.writeCredentials(signInDocument("old-access", "old-refresh", kExpired));
    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");
    EXPECT_EQ(world.requestsTo(kToken).size(), 1u);
}

// The whole read, renewal and write-back happens under the renewal lock; a sign-in stored while
// the token endpoint answered (Claude Code signing in again) is newer than ours and stays.
TEST_F(ClaudeLiveTest, ARenewalHoldsTheLockAndGivesWayToASignInStoredMeanwhile) {
    world.writeCredentials(signInDocument("old-access", "old-refresh", kExpired));
    const auto lockFile = claudeRenewalLockFile(*world.settings);
    std::atomic<bool> lockedDuringRenewal{false};
    world.server.route("POST", kToken, [&](const ReceivedRequest&) {
        const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
        lockedDuringRenewal = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0) {
            ::close(fd);
        }
        world.writeCredentials(
            signInDocument("signed-in-again", "cc-refresh", nowMs() + 3'600'000));
        return renewedTokens();
    });
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());

    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");

    EXPECT_TRUE(lockedDuringRenewal);
    EXPECT_EQ(world.storedCredentials(),
              signInDocument("signed-in-again", "cc-refresh", nowMs() + 3'600'000));
    EXPECT_THAT(authorizations(), ElementsAre("Bearer signed-in-again"));
    EXPECT_THAT(world.log.lines(),
                ElementsAre("Claude sign-in changed while renewing; keeping the stored one"));
}

TEST_F(ClaudeLiveTest, AHugeLifetimeIsStoredAsTheLargestExpiry) {
    world.writeCredentials(signInDocument("access", "refresh", kExpired));
    world.server.route("POST", kToken, renewedTokens(1e300));
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());

    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");
    EXPECT_EQ(world.storedCredentials()["claudeAiOauth"]["expiresAt"],
              std::numeric_limits<std::int64_t>::max());
}

TEST(ClaudeLiveKeychain, RenewalIsWrittenBackThroughStandardInputOnly) {
    ClaudeWorld world;
    FakeSecurityTool tool(world.tmp / "tools");
    tool.setSecret(signInDocument("kc-access", "kc-refresh", kExpired).dump());
    tool.setAttributes("    \"acct\"<blob>=\"me\"\n");
    world.useKeychain(tool);
    world.server.route("POST", kToken, renewedTokens());
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());

    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");

    EXPECT_THAT(tool.stdinLog(), HasSubstr("add-generic-password -U -a \"me\" -s"));
    EXPECT_THAT(tool.stdinLog(), HasSubstr("new-access"));
    for (const auto* secret : {"new-access", "new-refresh", "kc-access", "kc-refresh"}) {
        EXPECT_THAT(tool.argvLog(), Not(HasSubstr(secret)));
        EXPECT_THAT(world.log.lines(), Each(Not(HasSubstr(secret))));
    }
    EXPECT_FALSE(std::filesystem::exists(world.configDir / ".credentials.json"));
}

TEST(ClaudeLiveKeychain, AFailedWriteBackIsOnlyAWarning) {
    ClaudeWorld world;
    FakeSecurityTool tool(world.tmp / "tools");
    tool.setSecret(signInDocument("kc-access", "kc-refresh", kExpired).dump());
    tool.setWriteStatus(1);
    world.useKeychain(tool);
    world.server.route("POST", kToken, renewedTokens());
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());

    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");
    EXPECT_THAT(world.log.lines(),
                ElementsAre("Claude sign-in renewed (WARNING: could not save it back for Claude "
                            "Code)"));
    const auto usageRequests = world.requestsTo(kUsage);
    ASSERT_EQ(usageRequests.size(), 1u);
    EXPECT_EQ(usageRequests[0].header("Authorization"), "Bearer new-access");
}

TEST_F(ClaudeLiveTest, ReasonsWithoutFigures) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string reason;
    };
    const Case cases[] = {
        {"no sign-in", [] {}, std::string(kClaudeNotSignedIn)},
        {"no access token",
         [&] {
             world.writeCredentials({{"claudeAiOauth", {{"refreshToken", "r"}}}});
         },
         "Claude Code has no Claude account signed in"},
        {"reply without windows",
         [&] {
             world.writeCredentials(signInDocument("a", "r", nowMs() + 3'600'000));
             world.server.route("GET", kUsage, Reply{200, R"({"limits":[]})"});
         },
         "usage reply had no windows"},
        {"reply not JSON",
         [&] {
             world.server.route("GET", kUsage, Reply{200, "<html></html>", {}});
         },
         "usage request failed (unreadable reply)"},
        {"refresh token would travel in clear text",
         [&] {
             world.writeCredentials(signInDocument("a", "r", kExpired));
             world.settings->setString(support::kClaudeAuthHostKey, "http://example.invalid");
         },
         "usage request failed (insecure)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        ClaudeLive live(world.config());
        const auto reading = live.fetchClaudeLive(false);
        EXPECT_FALSE(reading.usage);
        EXPECT_EQ(reading.reason, c.reason);
    }
    EXPECT_EQ(world.requestsTo(kToken).size(), 0u);
}

TEST(ClaudeFailureReason, NamesTheKindOfFailure) {
    struct Case {
        support::HTTPFailure failure;
        std::string reason;
    };
    const Case cases[] = {
        {model::HTTPError{401, ""}, "usage request refused (HTTP 401) - connect Claude again"},
        {model::HTTPError{400, "invalid_grant"},
         "usage request refused (HTTP 400, invalid_grant) - connect Claude again"},
        {model::HTTPError{429, "rate_limit_error"},
         "usage request refused (HTTP 429, rate_limit_error)"},
        {model::HTTPError{500, ""}, "usage request refused (HTTP 500)"},
        {support::TransportFailure{"timeout", "20 s"}, "usage request failed (timeout)"},
        {support::TransportFailure{"connect", "refused"}, "usage request failed (connect)"},
        {support::JSONFailure{"empty"}, "usage request failed (unreadable reply)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(claudeFailureReason(c.failure), c.reason);
    }
}

TEST(ClaudeLiveTransport, AServerThatIsGoneIsAConnectFailure) {
    ClaudeWorld world;
    {
        testing::LoopbackServer gone;
        world.settings->setString(support::kClaudeAPIHostKey, gone.baseURL());
    }
    world.writeCredentials(signInDocument("a", "r", world.clock.now() * 1000 + 3'600'000));
    ClaudeLive live(world.config());

    EXPECT_EQ(live.fetchClaudeLive(false).reason, "usage request failed (connect)");
}

// A renewal spends the refresh token. When it cannot be written back (a folder where the
// temporary file goes, a read-only folder), it must still be the sign-in in use, or the next
// poll would spend the old refresh token again and sign Claude Code out.
TEST_F(ClaudeLiveTest, ARenewalThatCannotBeSavedIsKeptAndWrittenBackLater) {
    world.writeCredentials(signInDocument("old-access", "old-refresh", nowMs() - 60'000));
    const auto blocker = world.configDir / ".credentials.json.nuvro";
    std::filesystem::create_directories(blocker / "inside");  // the write-back cannot go there
    world.server.route("POST", kToken, renewedTokens(7200));
    world.server.route("GET", kUsage,
                       [](const ReceivedRequest& r) { return usageFor(r, "new-access"); });
    ClaudeLive live(world.config());

    for (int poll = 0; poll < 5; ++poll) {
        EXPECT_EQ(live.fetchClaudeLive(false).reason, "live") << "poll " << poll;
        world.clock.advance(120);
    }
    EXPECT_EQ(world.requestsTo(kToken).size(), 1u) << "the old refresh token was spent again";
    EXPECT_THAT(authorizations(), Each("Bearer new-access"));
    EXPECT_EQ(world.storedCredentials(),
              signInDocument("old-access", "old-refresh", nowMs() - 600'000 - 60'000));
    EXPECT_THAT(world.log.lines(),
                ElementsAre("Claude sign-in renewed (WARNING: could not save it back for "
                            "Claude Code)"));

    // Once the file can be written again, the next read saves the renewal for Claude Code.
    std::filesystem::remove_all(blocker);
    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");
    EXPECT_EQ(world.storedCredentials(),
              signInDocument("new-access", "new-refresh", nowMs() - 600'000 + 7'200'000));
    EXPECT_EQ(world.log.lines().back(), "Claude sign-in saved back for Claude Code");
    EXPECT_EQ(world.requestsTo(kToken).size(), 1u);
}

TEST_F(ClaudeLiveTest, AnUnsavedRenewalGivesWayToASignInWrittenByAnotherProgram) {
    world.writeCredentials(signInDocument("old-access", "old-refresh", nowMs() - 60'000));
    std::filesystem::create_directories(world.configDir / ".credentials.json.nuvro" / "x");
    world.server.route("POST", kToken, renewedTokens(7200));
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());
    ASSERT_EQ(live.fetchClaudeLive(false).reason, "live");

    // Claude Code signs in again on its own.
    world.writeCredentials(signInDocument("claude-code-access", "cc-refresh", nowMs() + 7'200'000));
    ASSERT_EQ(live.fetchClaudeLive(false).reason, "live");
    EXPECT_EQ(authorizations().back(), "Bearer claude-code-access");
    EXPECT_EQ(world.requestsTo(kToken).size(), 1u);
}

// A usage endpoint that refuses even a freshly renewed token: renewing again on every poll
// would spend a refresh token and rewrite the file every two minutes, forever.
TEST_F(ClaudeLiveTest, ARefusalAfterARenewalHoldsRenewalsUntilTheSignInChanges) {
    world.writeCredentials(signInDocument("old-access", "old-refresh", nowMs() + 3'600'000));
    int issued = 0;
    world.server.route("POST", kToken, [&issued](const ReceivedRequest&) {
        ++issued;
        return Reply{200, nlohmann::json{{"access_token", "access-" + std::to_string(issued)},
                                         {"refresh_token", "refresh-" + std::to_string(issued)},
                                         {"expires_in", 7200}}
                              .dump()};
    });
    world.server.route("GET", kUsage, [](const ReceivedRequest& r) { return usageFor(r, "none"); });
    ClaudeLive live(world.config());
    const std::string refused =
        "usage request refused (HTTP 401, authentication_error) - connect Claude again";

    EXPECT_EQ(live.fetchClaudeLive(false).reason, refused);
    EXPECT_EQ(world.requestsTo(kToken).size(), 1u);
    for (int poll = 0; poll < 40; ++poll) {  // well past the renewed token's expiry
        world.clock.advance(120);
        EXPECT_EQ(live.fetchClaudeLive(false).reason, refused);
    }
    EXPECT_EQ(world.requestsTo(kToken).size(), 1u);
    EXPECT_EQ(world.requestsTo(kUsage).size(), 2u + 40u);  // requests with the token go on
    EXPECT_EQ(authorizations().back(), "Bearer access-1");

    // Claude Code signs in again: one more round of renewal is allowed.
    world.writeCredentials(signInDocument("fresh", "fresh-refresh", nowMs() + 3'600'000));
    EXPECT_EQ(live.fetchClaudeLive(false).reason, refused);
    EXPECT_EQ(world.requestsTo(kToken).size(), 2u);
    world.clock.advance(120);
    live.fetchClaudeLive(false);
    EXPECT_EQ(world.requestsTo(kToken).size(), 2u);

    // So does the user connecting again, and a forced renewal.
    live.allowRenewal();
    live.fetchClaudeLive(false);
    EXPECT_EQ(world.requestsTo(kToken).size(), 3u);
    live.fetchClaudeLive(true);  // the forced renewal, then the one after the refusal
    EXPECT_EQ(world.requestsTo(kToken).size(), 5u);
}

// A long-lived setup token reads no usage, however often it asks: say what to do and stop asking
// until the sign-in is replaced.
TEST_F(ClaudeLiveTest, AScopeRefusalStopsRequestsUntilTheSignInChanges) {
    world.writeCredentials(signInDocument("setup-token", "", nowMs() + 3'600'000));
    world.server.route("POST", kToken, renewedTokens());
    world.server.route(
        "GET", kUsage,
        Reply{403, R"({"type":"error","error":{"type":"permission_error","message":"OAuth )"
                   R"(token does not meet scope requirement user:profile"}})"});
    ClaudeLive live(world.config());

    for (int poll = 0; poll < 5; ++poll) {
        EXPECT_EQ(live.fetchClaudeLive(false).reason, kClaudeScopeMissing);
        world.clock.advance(120);
    }
    EXPECT_EQ(world.requestsTo(kUsage).size(), 1u);
    EXPECT_EQ(world.requestsTo(kToken).size(), 0u);

    // Signing in with /login stores another sign-in: it is asked with at once.
    world.server.route("GET", kUsage, Reply{200, kWindows});
    world.writeCredentials(signInDocument("full", "full-refresh", nowMs() + 3'600'000));
    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");

    // The user connecting again lifts the hold too.
    world.server.route("GET", kUsage, Reply{403, R"({"error":{"type":"missing_scope"}})"});
    EXPECT_EQ(live.fetchClaudeLive(false).reason, kClaudeScopeMissing);
    live.allowRenewal();
    world.server.route("GET", kUsage, Reply{200, kWindows});
    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");
}

TEST_F(ClaudeLiveTest, ATooManyRequestsReplyTellsHowLongToWait) {
    world.writeCredentials(signInDocument("access", "refresh", nowMs() + 3'600'000));
    world.server.route(
        "GET", kUsage,
        Reply{429, R"({"error":{"type":"rate_limit_error"}})", {{"Retry-After", "900"}}});
    ClaudeLive live(world.config());
    EXPECT_EQ(live.fetchClaudeLive(false).reason,
              "usage request refused (HTTP 429, rate_limit_error)");
    EXPECT_EQ(live.retryAfter(), 900.0);
    world.server.route("GET", kUsage, Reply{200, kWindows});
    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");
    EXPECT_FALSE(live.retryAfter());
}

// Nested far deeper than any sign-in: copying or printing it would overflow the stack. It must
// be refused before any refresh token is spent for it.
TEST_F(ClaudeLiveTest, ADeeplyNestedSignInFileIsNoSignIn) {
    const std::string deep(100'000, '[');
    testing::writeFile(world.configDir / ".credentials.json",
                       R"({"claudeAiOauth":{"accessToken":"a","refreshToken":"r","expiresAt":0},)"
                       R"("extra":)" +
                           deep + std::string(100'000, ']') + "}");
    world.server.route("POST", kToken, renewedTokens());
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());

    EXPECT_EQ(live.fetchClaudeLive(false).reason, kClaudeNotSignedIn);
    EXPECT_TRUE(world.requestsTo(kToken).empty());
    EXPECT_TRUE(world.requestsTo(kUsage).empty());
}

TEST_F(ClaudeLiveTest, ASignInPathThatIsNoFileIsNoSignIn) {
    for (const auto& c : testing::hostileFiles(100'000'000)) {
        SCOPED_TRACE(c.name);
        ClaudeWorld fresh;
        const auto file = fresh.configDir / ".credentials.json";
        std::filesystem::create_directories(fresh.configDir);
        c.make(file);
        ClaudeLive live(fresh.config());
        const auto [finished, reading] =
            testing::finishesDespiteFifo(file, [&] { return live.fetchClaudeLive(false); });
        EXPECT_TRUE(finished) << "blocked on the sign-in file";
        EXPECT_EQ(reading.reason, kClaudeNotSignedIn);
    }
}

// A Claude Code that hangs when asked its version must not hold polling: it is killed after
// 5 s and the request goes out with the version this app knows.
TEST_F(ClaudeLiveTest, AHangingClaudeCodeIsGivenUpOn) {
    testing::writeScript(world.tmp / "bin/claude", "sleep 1000\n");
    world.writeCredentials(signInDocument("access", "refresh", nowMs() + 3'600'000));
    world.server.route("GET", kUsage, Reply{200, kWindows});
    ClaudeLive live(world.config());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(live.fetchClaudeLive(false).reason, "live");
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(world.requestsTo(kUsage).back().header("User-Agent"), "claude-code/2.1.290");
    EXPECT_LT(took, 60.0);  // a guard against hanging, not a measurement
}

TEST(ClaudeAgent, NamesTheInstalledClaudeCodeVersion) {
    struct Case {
        const char* name;
        std::function<void(ClaudeWorld&)> arrange;
        std::string agent;
    };
    const Case cases[] = {
        {"no program", [](ClaudeWorld&) {}, "claude-code/2.1.290"},
        {"version printed",
         [](ClaudeWorld& w) {
             writeScript(w.tmp / "bin/claude",
                         "echo \"$1\" > \"$(dirname \"$0\")/args\"\n"
                         "echo '2.0.14 (Claude Code)'\n");
         },
         "claude-code/2.0.14"},
        {"no version in the output",
         [](ClaudeWorld& w) { writeScript(w.tmp / "bin/claude", "echo 'Claude Code'\n"); },
         "claude-code/2.1.290"},
        {"first candidate not executable",
         [](ClaudeWorld& w) {
             writeFile(w.tmp / "bin/claude", "#!/bin/sh\necho 9.9.9\n");  // mode 0644
             writeScript(w.tmp / "bin2/claude", "echo 'v1.2.3-beta'\n");
         },
         "claude-code/1.2.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeWorld world;
        world.executables = {world.tmp / "bin/claude", world.tmp / "bin2/claude"};
        c.arrange(world);
        ClaudeLive live(world.config());
        EXPECT_EQ(live.claudeAgent(), c.agent);
    }
}

TEST(ClaudeAgent, IsWorkedOutOnce) {
    ClaudeWorld world;
    ClaudeLive live(world.config());
    EXPECT_EQ(live.claudeAgent(), "claude-code/2.1.290");
    writeScript(world.tmp / "bin/claude", "echo 3.0.0\n");  // installed later
    EXPECT_EQ(live.claudeAgent(), "claude-code/2.1.290");
}

TEST(ClaudeAgent, AsksOnlyForTheVersion) {
    ClaudeWorld world;
    writeScript(world.tmp / "bin/claude",
                "printf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                "echo 2.0.1\n");
    ClaudeLive live(world.config());
    EXPECT_EQ(live.findClaudeExecutable(), world.tmp / "bin/claude");
    EXPECT_EQ(live.claudeAgent(), "claude-code/2.0.1");
    EXPECT_EQ(readFile(world.tmp / "bin/args"), "--version|");
}

TEST(ClaudeSourceConfig, DefaultsComeFromTheSystemAndFollowTheEnvironment) {
    ClaudeWorld world;
    ClaudeLive live(ClaudeSourceConfig{.clock = world.clock, .settings = *world.settings});

    EXPECT_EQ(&live.config().secrets, &defaultSecretStore());
    EXPECT_EQ(live.config().appDir, support::claudeAppDir());
    EXPECT_THAT(live.config().claudeExecutables,
                ElementsAre(support::homeDir() / ".local/bin/claude", "/opt/homebrew/bin/claude",
                            "/usr/local/bin/claude"));
    testing::ScopedEnv env("CLAUDE_CONFIG_DIR", (world.tmp / "elsewhere").string());
    EXPECT_EQ(live.configDir(), world.tmp / "elsewhere");
}

}  // namespace
}  // namespace nuvro::sources
