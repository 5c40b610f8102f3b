#pragma once

#include "testing/loopback_server.h"

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Anthropic's sign-in server as it treats a Claude Code sign-in: every renewal hands out a new
// refresh token and spends the one presented, and a spent one presented again revokes the whole
// sign-in (its "family"), so every program holding any token of it is signed out.

namespace nuvro::testing {

/// One access token and the refresh token that renews it.
struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
    double expiresAt = 0;  ///< When the access token stops working, seconds since 1970.
};

/// Serves the token endpoint ("POST /v1/oauth/token") and the usage endpoint ("GET
/// /api/oauth/usage") on a loopback server.
///
/// Token endpoint: a refresh token of a live family, presented for the first time, is spent and
/// answered with a new pair (200, `expires_in` = the lifetime). A spent one revokes its family;
/// that and any token of a revoked family or unknown token get 400 "invalid_grant".
/// Usage endpoint: 200 with a 5-hour and a weekly figure for an access token of a live family
/// that has not expired; 401 otherwise.
///
/// Thread safety: all members may be called from any thread; the handlers run on the server's
/// threads under the same lock.
class RotatingTokenServer {
public:
    /// Routes both endpoints on `http`, which must outlive this object. `now` gives the time in
    /// seconds since 1970 (a fake clock's or the real one); access tokens live `lifetime` seconds.
    RotatingTokenServer(LoopbackServer& http, std::function<double()> now, double lifetime);

    /// Starts a new family (someone signs in) whose first access token expires at `expiresAt`.
    TokenPair signIn(double expiresAt);

    /// One presentation of a refresh token, in arrival order.
    struct Presentation {
        std::string refreshToken;
        std::string userAgent;
        double at = 0;
        int status = 0;  ///< 200 when renewed, 400 when refused.
    };
    std::vector<Presentation> presentations() const;
    /// How many refresh tokens were presented so far (a cheap way to notice a renewal).
    std::size_t presentationCount() const;
    /// Refresh tokens that were presented more than once (each such second try revokes).
    std::vector<std::string> presentedTwice() const;
    /// Families revoked so far.
    std::size_t revokedFamilies() const;
    /// Usage requests answered 200 / 401.
    std::size_t usageGranted() const;
    std::size_t usageRefused() const;
    /// Renewals granted to requests whose User-Agent is `userAgent`.
    std::size_t renewalsBy(const std::string& userAgent) const;
    /// The newest pair issued, of any family.
    TokenPair newest() const;

private:
    struct Refresh {
        int family = 0;
        bool spent = false;
        int presented = 0;
    };
    struct Access {
        int family = 0;
        double expiresAt = 0;
    };

    Reply renew(const ReceivedRequest& request);
    Reply usage(const ReceivedRequest& request);
    TokenPair issue(int family, double expiresAt);  // needs mutex_

    std::function<double()> now_;
    double lifetime_;
    mutable std::mutex mutex_;  // guards everything below
    int nextFamily_ = 1;
    int serial_ = 0;
    std::map<int, bool> revoked_;  // family -> revoked
    std::map<std::string, Refresh> refresh_;
    std::map<std::string, Access> access_;
    std::vector<Presentation> presentations_;
    std::size_t usageGranted_ = 0;
    std::size_t usageRefused_ = 0;
    TokenPair newest_;
};

}  // namespace nuvro::testing
