#include "integration/provider_storm.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <thread>

namespace nuvro::testing {
namespace {

constexpr double kFiveHours = 18'000;
constexpr double kWeek = 604'800;

long long nextBoundary(double wall, double period) {
    return static_cast<long long>((std::floor(wall / period) + 1) * period);
}

}  // namespace

ProviderStorm::ProviderStorm(FakeClock& clock, std::function<void(std::string)> log)
    : clock_(clock) {
    settings_ = std::make_unique<support::SettingsStore>(dir_ / "settings.json");
    settings_->setString(support::kClaudeAPIHostKey, server_.baseURL());
    settings_->setString(support::kClaudeAuthHostKey, server_.baseURL());
    settings_->setString(support::kChatGPTHostKey, server_.baseURL());

    // Valid for far longer than the soak, so no renewal is due: the refresh token must stay put.
    const double expiresAtMs = (clock.now() + 30 * 86'400) * 1000;
    writeFile(dir_ / "claude/.credentials.json",
              nlohmann::json{{"claudeAiOauth",
                              {{"accessToken", kClaudeToken},
                               {"refreshToken", kClaudeRefresh},
                               {"expiresAt", static_cast<long long>(expiresAtMs)},
                               {"rateLimitTier", "default_claude_max_20x"}}}}
                  .dump());
    writeFile(dir_ / "codex/auth.json",
              nlohmann::json{{"tokens", {{"access_token", kCodexToken}, {"account_id", "acct-1"}}}}
                  .dump());
    std::filesystem::create_directories(dir_ / "app");

    claude_ = std::make_unique<sources::ClaudeSource>(
        sources::ClaudeSourceConfig{.clock = clock,
                                    .settings = *settings_,
                                    .secrets = secretStore_,
                                    .log = log,
                                    .configDir = dir_ / "claude",
                                    .appDir = dir_ / "app",
                                    .claudeExecutables = {dir_ / "bin/claude"}});
    openai_ = std::make_unique<sources::OpenAISource>(
        sources::OpenAISourceConfig{.clock = clock,
                                    .settings = *settings_,
                                    .log = log,
                                    .codexHome = dir_ / "codex",
                                    .appVersion = "1.4"});
    sources_ = std::make_unique<sources::EngineSources>(*claude_, *openai_, dir_ / "codex");

    server_.route("GET", "/api/oauth/usage",
                  [this](const ReceivedRequest& r) { return answer(r, false); });
    server_.route("GET", "/backend-api/wham/usage",
                  [this](const ReceivedRequest& r) { return answer(r, true); });
}

ProviderStorm::~ProviderStorm() {
    stopping_.store(true);
}

int ProviderStorm::served(StormMode mode, bool openai) const {
    return served_[static_cast<std::size_t>(mode) * 2 + (openai ? 1 : 0)].load();
}

std::string ProviderStorm::goodBody(bool openai) const {
    const double wall = clock_.now();
    // Figures move once a simulated minute, so changes keep reaching the device.
    const double minutes = std::floor(clock_.steadyNow() / 60);
    StormFigures figures{1 + std::fmod(minutes, 97), 10 + std::fmod(minutes, 53),
                         nextBoundary(wall, kFiveHours), nextBoundary(wall, kWeek)};
    {
        std::lock_guard lock(figuresMutex_);
        if (const auto& body = bodies_[openai ? 1 : 0]) {
            return *body;
        }
        figures = figures_.value_or(figures);
    }
    const auto [five, week, fiveReset, weekReset] = figures;
    if (openai) {
        return nlohmann::json{
            {"plan_type", "plus"},
            {"rate_limit",
             {{"primary_window",
               {{"used_percent", five}, {"limit_window_seconds", 18000}, {"reset_at", fiveReset}}},
              {"secondary_window",
               {{"used_percent", week},
                {"limit_window_seconds", 604800},
                {"reset_at", weekReset}}}}}}
            .dump();
    }
    return nlohmann::json{{"five_hour", {{"utilization", five}, {"resets_at", fiveReset}}},
                          {"seven_day", {{"utilization", week}, {"resets_at", weekReset}}}}
        .dump();
}

Reply ProviderStorm::answer(const ReceivedRequest& request, bool openai) {
    const StormMode mode = mode_.load();
    ++served_[static_cast<std::size_t>(mode) * 2 + (openai ? 1 : 0)];
    {
        std::lock_guard lock(historyMutex_);
        history_.push_back(std::to_string(clock_.steadyNow()) + (openai ? " openai " : " claude ") +
                           std::to_string(static_cast<int>(mode)));
    }
    const std::string html = "text/html; charset=utf-8";
    switch (mode) {
        case StormMode::good:
            return {200, goodBody(openai), {}, 0};
        case StormMode::tooMany:
            return {429,
                    R"({"error":{"type":"rate_limit_error","message":"slow down"}})",
                    {{"Retry-After", "300"}},
                    0};
        case StormMode::slow: {
            // Held on the fake clock, so the session loop runs on while the poll waits; the
            // real-time bound only ends a test that stopped moving the clock.
            const double until = clock_.steadyNow() + kSlowSeconds;
            slowUntil_.store(until);
            ++slow_;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!stopping_.load() && clock_.steadyNow() < until &&
                   std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            Reply reply{200, goodBody(openai), {}, 0};
            --slow_;
            return reply;
        }
        case StormMode::serverError:
            // Some proxies echo the request into their error page: the body must never be logged.
            return {503,
                    "<html><body><h1>503 Service Unavailable</h1><pre>Authorization: " +
                        request.header("Authorization") + "</pre></body></html>",
                    {{"Content-Type", html}},
                    0};
        case StormMode::html:
            return {200,
                    "<!doctype html><html><head><title>Sign in</title></head><body>"
                    "<form>token " +
                        request.header("Authorization") + "</form></body></html>",
                    {{"Content-Type", html}},
                    0};
        case StormMode::truncated: {
            const std::string body = goodBody(openai);
            return {200, body.substr(0, body.size() / 2), {}, 0};
        }
    }
    return {500, "", {}, 0};
}

}  // namespace nuvro::testing
