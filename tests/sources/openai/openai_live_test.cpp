#include "sources/openai/openai_live.h"

#include "support/settings_store.h"
#include "testing/fake_clock.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"
#include "testing/usage_figures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nuvro::sources {
namespace {

using nlohmann::json;
using testing::FakeClock;
using testing::LoopbackServer;
using testing::Reply;
using testing::TempDir;

constexpr double kNow = 1'750'000'000.5;
constexpr const char* kUsagePath = "/backend-api/wham/usage";

struct WindowCase {
    const char* name;
    json value;
    std::optional<WindowReading> expected;
};

TEST(ParseOpenAIWindow, readsKindPercentAndReset) {
    const WindowCase cases[] = {
        {"5 hours in seconds",
         {{"used_percent", 12.34}, {"limit_window_seconds", 18000}},
         WindowReading{"5", 12.34, std::nullopt, 18000}},
        {"exactly a day is still the short window",
         {{"used_percent", 1}, {"limit_window_seconds", 86400}},
         WindowReading{"5", 1, std::nullopt, 86400}},
        {"a second past a day is weekly",
         {{"used_percent", 1}, {"limit_window_seconds", 86401}},
         WindowReading{"7", 1, std::nullopt, 86401}},
        {"a week",
         {{"used_percent", 1}, {"limit_window_seconds", 604800}},
         WindowReading{"7", 1, std::nullopt, 604800}},
        {"no length at all is weekly", {{"used_percent", 1}}, WindowReading{"7", 1, {}}},
        {"minutes when seconds are missing",
         {{"used_percent", 1}, {"window_minutes", 300}},
         WindowReading{"5", 1, std::nullopt, 18000}},
        {"seconds win over minutes",
         {{"used_percent", 1}, {"limit_window_seconds", 604800}, {"window_minutes", 300}},
         WindowReading{"7", 1, std::nullopt, 604800}},
        {"length given as text is unknown",
         {{"used_percent", 1}, {"limit_window_seconds", "18000"}},
         WindowReading{"7", 1, {}}},
        {"reset_at rounded down",
         {{"used_percent", 1}, {"reset_at", 1750003600.9}},
         WindowReading{"7", 1, 1750003600}},
        {"resets_at when reset_at is missing",
         {{"used_percent", 1}, {"resets_at", 1750003600}},
         WindowReading{"7", 1, 1750003600}},
        {"reset_after_seconds counts from now, rounded down",
         {{"used_percent", 1}, {"reset_after_seconds", 3600}},
         WindowReading{"7", 1, 1750003600}},
        {"milliseconds give no reset and resets_at is not consulted",
         {{"used_percent", 1}, {"reset_at", 1750003600000.0}, {"resets_at", 1750003600}},
         WindowReading{"7", 1, std::nullopt}},
        {"a reset before 2020 is dropped",
         {{"used_percent", 1}, {"reset_at", 1000}},
         WindowReading{"7", 1, std::nullopt}},
        {"a text reset is not accepted",
         {{"used_percent", 1}, {"reset_at", "2025-06-15T10:00:00Z"}},
         WindowReading{"7", 1, std::nullopt}},
        {"percent over 100 kept unrounded",
         {{"used_percent", 104.56}},
         WindowReading{"7", 104.56, {}}},
        {"no used_percent", {{"limit_window_seconds", 18000}}, std::nullopt},
        {"used_percent as text", {{"used_percent", "12"}}, std::nullopt},
        {"used_percent as boolean", {{"used_percent", true}}, std::nullopt},
        {"not an object", json::array({1, 2}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseOpenAIWindow(&c.value, kNow), c.expected) << c.name;
    }
    EXPECT_EQ(parseOpenAIWindow(nullptr, kNow), std::nullopt);
}

// A live feed on 127.0.0.1 and a Codex home with a sign-in.
class OpenAILiveTest : public ::testing::Test {
protected:
    OpenAILiveTest() : settings_(dir_ / "settings.json"), clock_(kNow) {
        settings_.setString(support::kChatGPTHostKey, server_.baseURL());
        writeSignIn(R"({"tokens":{"access_token":"tok-1","account_id":"acct-9"}})");
    }

    void writeSignIn(const std::string& content) { testing::writeFile(codexHome(), content); }
    std::filesystem::path codexHome() const { return dir_ / "codex" / "auth.json"; }

    void reply(int status, std::string body) {
        server_.route("GET", kUsagePath, Reply{status, std::move(body)});
    }

    OpenAILiveReading fetch(std::string_view version = "1.2.3") {
        return fetchOpenAILive(dir_ / "codex", settings_.chatGPTHost(), version, clock_);
    }

    TempDir dir_;
    LoopbackServer server_;
    support::SettingsStore settings_;
    FakeClock clock_;
};

struct ReplyCase {
    const char* name;
    json body;
    model::UsageWindow five;
    model::UsageWindow week;
    std::optional<std::string> plan;
};

TEST_F(OpenAILiveTest, replyBecomesFigures) {
    const json fiveHours = {
        {"used_percent", 12.25}, {"limit_window_seconds", 18000}, {"reset_at", 1750010000}};
    const json week = {
        {"used_percent", 40}, {"limit_window_seconds", 604800}, {"reset_after_seconds", 100}};
    const ReplyCase cases[] = {
        {"primary short, secondary weekly, half rounds away from zero",
         {{"plan_type", "plus"},
          {"rate_limit", {{"primary_window", fiveHours}, {"secondary_window", week}}}},
         {12.3, 1750010000},
         {40, 1750000100},
         "PLUS"},
        {"the kind decides the window, not the member's name",
         {{"rate_limit", {{"primary_window", week}, {"secondary_window", fiveHours}}}},
         {12.3, 1750010000},
         {40, 1750000100},
         std::nullopt},
        {"same kind twice: the secondary wins",
         {{"rate_limit",
           {{"primary_window", fiveHours},
            {"secondary_window", {{"used_percent", 77.77}, {"window_minutes", 60}}}}}},
         {77.8, std::nullopt},
         {},
         std::nullopt},
        {"a window without used_percent is ignored",
         {{"rate_limit",
           {{"primary_window", {{"limit_window_seconds", 18000}}}, {"secondary_window", week}}}},
         {},
         {40, 1750000100},
         std::nullopt},
        {"plan in capitals found through its lower-case form",
         {{"plan_type", "PROLITE"}, {"rate_limit", {{"primary_window", fiveHours}}}},
         {12.3, 1750010000},
         {},
         "PRO LITE"},
        {"unknown plan: capitals, spaces for underscores, 15 characters",
         {{"plan_type", "self_serve_business"}, {"rate_limit", {{"primary_window", fiveHours}}}},
         {12.3, 1750010000},
         {},
         "SELF SERVE BUSI"},
        {"unknown plan with letters outside ASCII",
         {{"plan_type", "straße_max"}, {"rate_limit", {{"primary_window", fiveHours}}}},
         {12.3, 1750010000},
         {},
         "STRASSE MAX"},
        {"empty plan text is no plan",
         {{"plan_type", ""}, {"rate_limit", {{"primary_window", fiveHours}}}},
         {12.3, 1750010000},
         {},
         std::nullopt},
        {"a figure no provider can mean leaves only its own window out",
         {{"rate_limit",
           {{"primary_window",
             {{"used_percent", 1e308}, {"limit_window_seconds", 18000}, {"reset_at", 1750010000}}},
            {"secondary_window", week}}}},
         {},
         {40, 1750000100},
         std::nullopt},
        {"a negative figure likewise",
         {{"rate_limit",
           {{"primary_window", fiveHours},
            {"secondary_window", {{"used_percent", -1}, {"limit_window_seconds", 604800}}}}}},
         {12.3, 1750010000},
         {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        reply(200, c.body.dump());
        const OpenAILiveReading reading = fetch();
        ASSERT_TRUE(reading.usage) << c.name << ": " << reading.reason;
        EXPECT_EQ(reading.reason, "live") << c.name;
        model::ProviderUsage expected;
        expected.five = c.five;
        expected.week = c.week;
        expected.plan = c.plan;
        expected.source = "live feed";
        expected.observed = kNow;
        // Which figure lands where; the stamps each window carries are checked below.
        auto got = *reading.usage;
        got.five = testing::figures(got.five);
        got.week = testing::figures(got.week);
        EXPECT_EQ(got, expected) << c.name;
    }
}

TEST_F(OpenAILiveTest, eachWindowCarriesItsLengthAndWhenItWasRead) {
    reply(200, R"({"rate_limit":{"primary_window":{"used_percent":7,"limit_window_seconds":2592000,
                   "reset_at":1752000000},"secondary_window":{"used_percent":3,"window_minutes":300}}})");
    const OpenAILiveReading reading = fetch();
    ASSERT_TRUE(reading.usage) << reading.reason;
    // A 30-day allowance lands on the long slot and keeps its own length.
    EXPECT_EQ(reading.usage->week.length, 2592000);
    EXPECT_EQ(reading.usage->five.length, 18000);
    for (const auto& window : {reading.usage->five, reading.usage->week}) {
        EXPECT_EQ(window.observed, kNow);
        EXPECT_EQ(window.origin, model::Origin::live);
    }
}

TEST_F(OpenAILiveTest, failuresGiveReasonsWithoutFigures) {
    const struct {
        const char* name;
        int status;
        std::string body;
        std::string reason;
    } cases[] = {
        {"refused sign-in", 401, R"({"error":{"type":"unauthorized"}})", "live feed HTTP 401"},
        {"server error", 503, "<html>down</html>", "live feed HTTP 503"},
        {"reply is not JSON", 200, "not json", "live feed unavailable"},
        {"no rate_limit member", 200, R"({"plan_type":"pro"})", "live feed had no windows"},
        {"rate_limit not an object", 200, R"({"rate_limit":[1]})", "live feed had no windows"},
        {"only window lacks used_percent", 200,
         R"({"rate_limit":{"primary_window":{"limit_window_seconds":18000}}})",
         "live feed had no windows"},
    };
    const std::string signIn = testing::readFile(codexHome());
    const auto modified = std::filesystem::last_write_time(codexHome());
    for (const auto& c : cases) {
        reply(c.status, c.body);
        const OpenAILiveReading reading = fetch();
        EXPECT_FALSE(reading.usage) << c.name;
        EXPECT_EQ(reading.reason, c.reason) << c.name;
    }
    // A refused sign-in is left as Codex wrote it.
    EXPECT_EQ(testing::readFile(codexHome()), signIn);
    EXPECT_EQ(std::filesystem::last_write_time(codexHome()), modified);
}

TEST_F(OpenAILiveTest, unreachableFeedIsUnavailable) {
    std::string deadHost;
    {
        LoopbackServer gone;
        deadHost = gone.baseURL();
    }
    const OpenAILiveReading reading = fetchOpenAILive(dir_ / "codex", deadHost, "1.2.3", clock_);
    EXPECT_FALSE(reading.usage);
    EXPECT_EQ(reading.reason, "live feed unavailable");
}

TEST_F(OpenAILiveTest, requestCarriesSignInAndVersion) {
    reply(200, R"({"rate_limit":{"primary_window":{"used_percent":1}}})");
    ASSERT_TRUE(fetch("2.0.1").usage);
    writeSignIn(R"({"tokens":{"access_token":"tok-2"}})");
    ASSERT_TRUE(fetch("").usage);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kUsagePath);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(requests[0].header("User-Agent"), "NUVRO-Link-Mac/2.0.1");
    EXPECT_EQ(requests[0].header("ChatGPT-Account-Id"), "acct-9");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");

    // Without an account id the header is left out; without a version "0.1" stands in.
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-2");
    EXPECT_EQ(requests[1].header("User-Agent"), "NUVRO-Link-Mac/0.1");
    EXPECT_EQ(requests[1].headerCount("ChatGPT-Account-Id"), 0u);
}

TEST_F(OpenAILiveTest, unusableSignInIsNoSignIn) {
    const struct {
        const char* name;
        std::optional<std::string> content;  // absent: no file
    } cases[] = {
        {"no file", std::nullopt},
        {"not JSON", "tokens"},
        {"not an object", R"(["tokens"])"},
        {"no tokens", R"({"access_token":"tok"})"},
        {"tokens not an object", R"({"tokens":"tok"})"},
        {"token not a text", R"({"tokens":{"access_token":42}})"},
        {"empty token", R"({"tokens":{"access_token":""}})"},
    };
    reply(200, R"({"rate_limit":{"primary_window":{"used_percent":1}}})");
    for (const auto& c : cases) {
        std::filesystem::remove(codexHome());
        if (c.content) {
            writeSignIn(*c.content);
        }
        EXPECT_FALSE(hasCodexSignIn(dir_ / "codex")) << c.name;
        const OpenAILiveReading reading = fetch();
        EXPECT_FALSE(reading.usage) << c.name;
        EXPECT_EQ(reading.reason, "no Codex sign-in found") << c.name;
    }
    EXPECT_TRUE(server_.requests().empty());

    writeSignIn(R"({"tokens":{"access_token":"tok"}})");
    EXPECT_TRUE(hasCodexSignIn(dir_ / "codex"));
}

}  // namespace
}  // namespace nuvro::sources
