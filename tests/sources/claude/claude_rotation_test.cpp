// A week of Claude Code and the app sharing one sign-in whose refresh token is single-use, on a
// fake clock against a token server that revokes the sign-in when a spent refresh token comes
// back: with the app renewing only what Claude Code cannot, nobody is ever signed out.
#include "claude_test_support.h"
#include "sources/claude/claude_source.h"
#include "sources/claude/rotating_token_server.h"
#include "support/http.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace nuvro::sources {
namespace {

using testing::ClaudeWorld;
using testing::RotatingTokenServer;
using testing::signInDocument;
using testing::TokenPair;

constexpr double kMinute = 60;
constexpr double kHour = 3600;
constexpr double kDay = 86'400;
constexpr double kLifetime = 8 * kHour;      // of an access token
constexpr double kTick = 15;                 // the engine asks its sources this often
constexpr double kInterval = 120;            // and lets them ask the server this often
constexpr double kRenewAhead = 5 * kMinute;  // Claude Code renews a token with less left
constexpr double kOldRenewAhead = 30 * kMinute;
const std::string kStandInAgent = "claude-cli/stand-in";

// A deterministic draw in [low, high): the same seed gives the same week everywhere.
double draw(std::mt19937& random, double low, double high) {
    return low + (high - low) * (static_cast<double>(random()) / 4'294'967'296.0);
}

// Claude Code as a separate program: it reads the sign-in when it starts and from then on keeps
// its pair in memory, renews on its own schedule (at a request when the token has under five
// minutes left, which after a long idle spell or a sleep is the first request after expiry),
// and writes each new pair to the file. It never looks at the file while it runs.
class ClaudeCodeStandIn {
public:
    explicit ClaudeCodeStandIn(ClaudeWorld& world) : world_(world) {}

    bool running() const { return held_.has_value(); }
    bool signedOut() const { return signedOut_; }
    std::size_t refusedRequests() const { return refused_; }

    void start(double now, std::mt19937& random) {
        const auto oauth = world_.storedCredentials()["claudeAiOauth"];
        held_ = TokenPair{oauth["accessToken"].get<std::string>(),
                          oauth["refreshToken"].get<std::string>(),
                          oauth["expiresAt"].get<double>() / 1000.0};
        nextRequest_ = now + draw(random, 0, 2 * kMinute);
        world_.claudeCodeRunning = true;
    }

    void quit() {
        held_.reset();
        world_.claudeCodeRunning = false;
    }

    // Makes the user's next request when it is due: renewing first when needed, then asking
    // with its access token as any API call would.
    void act(double now, std::mt19937& random) {
        if (!held_ || now < nextRequest_ || signedOut_) {
            return;
        }
        nextRequest_ = now + draw(random, 1 * kMinute, 50 * kMinute);
        if (held_->expiresAt - now <= kRenewAhead && !renew(now)) {
            signedOut_ = true;
            return;
        }
        const auto reply = support::requestJSON(
            world_.settings->claudeAPIHost() + std::string(kClaudeUsagePath),
            {{"Authorization", "Bearer " + held_->accessToken}, {"User-Agent", kStandInAgent}},
            std::nullopt, 10);
        refused_ += reply ? 0 : 1;
    }

private:
    bool renew(double now) {
        const auto reply = support::requestJSON(
            world_.settings->claudeAuthHost() + std::string(kClaudeTokenPath),
            {{"User-Agent", kStandInAgent}},
            nlohmann::json{{"grant_type", "refresh_token"},
                           {"refresh_token", held_->refreshToken},
                           {"client_id", world_.settings->claudeOAuthClientId()}},
            10);
        if (!reply) {
            return false;
        }
        held_ = TokenPair{(*reply)["access_token"].get<std::string>(),
                          (*reply)["refresh_token"].get<std::string>(),
                          now + (*reply)["expires_in"].get<double>()};
        world_.writeCredentials(
            signInDocument(held_->accessToken, held_->refreshToken, held_->expiresAt * 1000));
        return true;
    }

    ClaudeWorld& world_;
    std::optional<TokenPair> held_;
    double nextRequest_ = 0;
    std::size_t refused_ = 0;
    bool signedOut_ = false;
};

// How the app decides to renew: as it does now, or as it used to (30 minutes before expiry,
// whether or not Claude Code runs), emulated with a requested renewal and a Claude Code that is
// never seen running.
enum class Rule { current, earlyRegardless };

struct Week {
    std::vector<std::string> faults;  // the app without figures when it should have had them
    std::size_t appRenewals = 0;
    std::size_t standInRenewals = 0;
    std::size_t waits = 0;  // app polls that waited for Claude Code to renew
    std::size_t sleeps = 0;
    std::size_t appStarts = 0;
    std::size_t revoked = 0;
    std::vector<std::string> presentedTwice;
    std::vector<RotatingTokenServer::Presentation> presentations;
    bool standInSignedOut = false;
    std::size_t standInRefused = 0;
};

// A week of the user's computer: Claude Code started and quit now and then, the computer asleep
// for a night each day (the wall clock jumps, the steady clock stands still), the app quit and
// started again now and then, polled every engine tick while it runs.
//
// Missing figures, precisely: the app's last successful live request may be at most one poll
// interval and one tick older than the last moment it had to leave the renewal to Claude Code
// (Claude Code running while the stored token has expired), the app's start, or the computer's
// wake-up. Every poll must be live or, only while it has to leave the renewal, waiting.
Week runWeek(Rule rule, std::uint32_t seed) {
    ClaudeWorld world;
    RotatingTokenServer tokens(
        world.server, [&world] { return world.clock.now(); }, kLifetime);
    std::mt19937 random(seed);
    Week week;

    const double start = world.clock.now();
    const double end = start + 7 * kDay;
    const TokenPair first = tokens.signIn(start + 3 * kHour);
    world.writeCredentials(
        signInDocument(first.accessToken, first.refreshToken, first.expiresAt * 1000));
    // The file changes only after a renewal by one of the two, so it is read again only then.
    std::optional<std::size_t> readAfter;
    double stored = 0;
    const auto storedExpiry = [&] {
        if (readAfter != tokens.presentationCount()) {
            readAfter = tokens.presentationCount();
            stored = world.storedCredentials()["claudeAiOauth"]["expiresAt"].get<double>() / 1000.0;
        }
        return stored;
    };

    // Asked only when the app would renew: counting the questions tells a poll that waited for
    // Claude Code from one that only repeated the last reason.
    std::size_t asked = 0;
    auto config = world.config();
    config.claudeCodeRuns = [&asked, &world, rule] {
        ++asked;
        return rule == Rule::current && world.claudeCodeRunning.load();
    };
    auto app = std::make_unique<ClaudeSource>(config);
    ++week.appStarts;
    ClaudeCodeStandIn claude(world);

    double nextToggle = start + draw(random, 0, kHour);
    double nextSleep = start + draw(random, 12 * kHour, 20 * kHour);
    double nextAppChange = start + draw(random, 6 * kHour, 40 * kHour);
    double excused = start;
    double lastLive = start;

    while (world.clock.now() < end && tokens.revokedFamilies() == 0) {
        const double now = world.clock.now();
        const auto when = [&] {
            std::ostringstream text;
            text << "at +" << (now - start) / kHour << " h: ";
            return text.str();
        };
        if (now >= nextSleep) {
            world.clock.jumpWall(draw(random, 5 * kHour, 10 * kHour));
            nextSleep = world.clock.now() + draw(random, 14 * kHour, 20 * kHour);
            excused = world.clock.now();
            ++week.sleeps;
            continue;
        }
        if (now >= nextToggle) {
            if (claude.running()) {
                claude.quit();
                nextToggle = now + draw(random, 20 * kMinute, 6 * kHour);
            } else {
                claude.start(now, random);
                nextToggle = now + draw(random, 1 * kHour, 7 * kHour);
            }
        }
        if (now >= nextAppChange) {
            if (app) {
                app.reset();
                nextAppChange = now + draw(random, 1 * kMinute, 3 * kHour);
            } else {
                app = std::make_unique<ClaudeSource>(config);
                ++week.appStarts;
                nextAppChange = now + draw(random, 6 * kHour, 40 * kHour);
                excused = now;
            }
        }
        claude.act(now, random);

        const bool leftToClaudeCode = claude.running() && now >= storedExpiry();
        if (leftToClaudeCode) {
            excused = now;
        }
        if (app) {
            if (rule == Rule::earlyRegardless && storedExpiry() - now <= kOldRenewAhead) {
                app->requestRenewal();
            }
            const std::size_t requestsBefore = tokens.usageGranted() + tokens.usageRefused();
            const std::size_t askedBefore = asked;
            const auto reading = app->currentUsage(kInterval);
            const bool polled = tokens.usageGranted() + tokens.usageRefused() > requestsBefore ||
                                asked > askedBefore;
            if (reading.reason == kClaudeLiveReason) {
                lastLive = now;
            } else if (polled && reading.reason == kClaudeWaitingForRenewal && leftToClaudeCode) {
                ++week.waits;
            } else if (polled) {
                week.faults.push_back(when() + "poll gave \"" + reading.reason + "\"");
            }
            if (now - std::max(lastLive, excused) > kInterval + kTick) {
                week.faults.push_back(when() + "no live figures for " +
                                      std::to_string(now - std::max(lastLive, excused)) + " s");
            }
        }
        world.clock.advance(kTick);
    }

    // No Claude Code program in this world: the app names the fallback version.
    week.appRenewals = tokens.renewalsBy("claude-code/" + std::string(kClaudeFallbackVersion));
    week.standInRenewals = tokens.renewalsBy(kStandInAgent);
    week.revoked = tokens.revokedFamilies();
    week.presentedTwice = tokens.presentedTwice();
    week.presentations = tokens.presentations();
    week.standInSignedOut = claude.signedOut();
    week.standInRefused = claude.refusedRequests();
    return week;
}

std::string firstFaults(const std::vector<std::string>& faults) {
    std::string text;
    for (std::size_t i = 0; i < faults.size() && i < 10; ++i) {
        text += faults[i] + "\n";
    }
    return text;
}

TEST(ClaudeRotation, AWeekOfSharingTheSignInWithClaudeCodeSignsNobodyOut) {
    const Week week = runWeek(Rule::current, 1);
    std::printf(
        "a week: %zu renewals by the app, %zu by Claude Code, %zu polls waited for Claude Code, "
        "%zu sleeps, %zu app starts\n",
        week.appRenewals, week.standInRenewals, week.waits, week.sleeps, week.appStarts);

    EXPECT_EQ(week.revoked, 0u);
    EXPECT_TRUE(week.presentedTwice.empty()) << week.presentedTwice.front();
    for (const auto& presentation : week.presentations) {
        EXPECT_EQ(presentation.status, 200) << presentation.userAgent;
    }
    EXPECT_FALSE(week.standInSignedOut);
    EXPECT_EQ(week.standInRefused, 0u);
    EXPECT_TRUE(week.faults.empty()) << week.faults.size() << " faults, first:\n"
                                     << firstFaults(week.faults);
    // The week went through every case: both renewed, the app waited for Claude Code, the
    // computer slept and the app started again.
    EXPECT_GT(week.appRenewals, 0u);
    EXPECT_GT(week.standInRenewals, 0u);
    EXPECT_GT(week.waits, 0u);
    EXPECT_GT(week.sleeps, 3u);
    EXPECT_GT(week.appStarts, 2u);
}

TEST(ClaudeRotation, RenewingEarlyWhileClaudeCodeHoldsTheTokenRevokesTheSignIn) {
    const Week week = runWeek(Rule::earlyRegardless, 1);

    EXPECT_EQ(week.revoked, 1u);
    ASSERT_EQ(week.presentedTwice.size(), 1u);
    // The app spent the token first; Claude Code, still holding it in memory, brought it back.
    std::vector<std::string> who;
    for (const auto& presentation : week.presentations) {
        if (presentation.refreshToken == week.presentedTwice.front()) {
            who.push_back(presentation.userAgent);
        }
    }
    ASSERT_EQ(who.size(), 2u);
    EXPECT_NE(who.front(), kStandInAgent);
    EXPECT_EQ(who.back(), kStandInAgent);
    EXPECT_TRUE(week.standInSignedOut);
}

}  // namespace
}  // namespace nuvro::sources
