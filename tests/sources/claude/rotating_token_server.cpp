#include "sources/claude/rotating_token_server.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <utility>

namespace nuvro::testing {
namespace {

const std::string kInvalidGrant =
    R"({"error":"invalid_grant","error_description":"Refresh token not found or invalid"})";
const std::string kUnauthorized =
    R"({"type":"error","error":{"type":"authentication_error","message":"Invalid bearer token"}})";

}  // namespace

RotatingTokenServer::RotatingTokenServer(LoopbackServer& http, std::function<double()> now,
                                         double lifetime)
    : now_(std::move(now)), lifetime_(lifetime) {
    http.route("POST", "/v1/oauth/token",
               [this](const ReceivedRequest& request) { return renew(request); });
    http.route("GET", "/api/oauth/usage",
               [this](const ReceivedRequest& request) { return usage(request); });
}

TokenPair RotatingTokenServer::issue(int family, double expiresAt) {
    const std::string serial = std::to_string(++serial_);
    TokenPair pair{"sk-ant-oat01-f" + std::to_string(family) + "-" + serial,
                   "sk-ant-ort01-f" + std::to_string(family) + "-" + serial, expiresAt};
    refresh_[pair.refreshToken] = Refresh{family};
    access_[pair.accessToken] = Access{family, expiresAt};
    newest_ = pair;
    return pair;
}

TokenPair RotatingTokenServer::signIn(double expiresAt) {
    std::lock_guard lock(mutex_);
    const int family = nextFamily_++;
    revoked_[family] = false;
    return issue(family, expiresAt);
}

Reply RotatingTokenServer::renew(const ReceivedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    std::string token;
    if (body.is_object() && body.value("grant_type", "") == "refresh_token" &&
        body.contains("refresh_token") && body["refresh_token"].is_string()) {
        token = body["refresh_token"].get<std::string>();
    }
    std::lock_guard lock(mutex_);
    const double now = now_();
    Presentation presentation{token, request.header("User-Agent"), now, 400};
    const auto found = refresh_.find(token);
    if (found == refresh_.end()) {
        presentations_.push_back(presentation);
        return {400, kInvalidGrant};
    }
    Refresh& refresh = found->second;
    ++refresh.presented;
    if (refresh.spent) {
        // Someone replays a spent token: the server cannot tell who holds the sign-in now.
        revoked_[refresh.family] = true;
    }
    if (revoked_[refresh.family]) {
        presentations_.push_back(presentation);
        return {400, kInvalidGrant};
    }
    refresh.spent = true;
    const TokenPair pair = issue(refresh.family, now + lifetime_);
    presentation.status = 200;
    presentations_.push_back(presentation);
    return {200, nlohmann::json{{"token_type", "Bearer"},
                                {"access_token", pair.accessToken},
                                {"refresh_token", pair.refreshToken},
                                {"expires_in", lifetime_},
                                {"scope", "user:inference user:profile"}}
                     .dump()};
}

Reply RotatingTokenServer::usage(const ReceivedRequest& request) {
    const std::string authorization = request.header("Authorization");
    const std::string prefix = "Bearer ";
    std::lock_guard lock(mutex_);
    const double now = now_();
    const auto found = authorization.starts_with(prefix)
                           ? access_.find(authorization.substr(prefix.size()))
                           : access_.end();
    if (found == access_.end() || revoked_[found->second.family] ||
        now >= found->second.expiresAt) {
        ++usageRefused_;
        return {401, kUnauthorized};
    }
    ++usageGranted_;
    // Windows on fixed boundaries, so the same week is announced until it ends.
    const auto next = [now](std::int64_t length) {
        return (static_cast<std::int64_t>(std::floor(now)) / length + 1) * length;
    };
    return {
        200,
        nlohmann::json{{"limits",
                        {{{"kind", "session"}, {"percent", 42}, {"resets_at", next(18'000)}},
                         {{"kind", "weekly_all"}, {"percent", 17}, {"resets_at", next(604'800)}}}}}
            .dump()};
}

std::vector<RotatingTokenServer::Presentation> RotatingTokenServer::presentations() const {
    std::lock_guard lock(mutex_);
    return presentations_;
}

std::size_t RotatingTokenServer::presentationCount() const {
    std::lock_guard lock(mutex_);
    return presentations_.size();
}

std::vector<std::string> RotatingTokenServer::presentedTwice() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [token, refresh] : refresh_) {
        if (refresh.presented > 1) {
            out.push_back(token);
        }
    }
    return out;
}

std::size_t RotatingTokenServer::revokedFamilies() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [family, revoked] : revoked_) {
        count += revoked ? 1 : 0;
    }
    return count;
}

std::size_t RotatingTokenServer::usageGranted() const {
    std::lock_guard lock(mutex_);
    return usageGranted_;
}

std::size_t RotatingTokenServer::usageRefused() const {
    std::lock_guard lock(mutex_);
    return usageRefused_;
}

std::size_t RotatingTokenServer::renewalsBy(const std::string& userAgent) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& presentation : presentations_) {
        count += presentation.status == 200 && presentation.userAgent == userAgent ? 1 : 0;
    }
    return count;
}

TokenPair RotatingTokenServer::newest() const {
    std::lock_guard lock(mutex_);
    return newest_;
}

}  // namespace nuvro::testing
