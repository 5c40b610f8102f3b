#include "support/http.h"

#include "support/shutdown.h"
#include "testing/loopback_server.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <thread>

namespace nuvro::support {
namespace {

using testing::LoopbackServer;
using testing::Reply;

constexpr double kTimeout = 10;

const model::HTTPError* httpError(const Result<nlohmann::json, HTTPFailure>& r) {
    return r.ok() ? nullptr : std::get_if<model::HTTPError>(&r.error());
}

const TransportFailure* transportFailure(const Result<nlohmann::json, HTTPFailure>& r) {
    return r.ok() ? nullptr : std::get_if<TransportFailure>(&r.error());
}

struct KindCase {
    const char* name;
    int status;
    std::string body;
    std::string kind;
};

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(RequestJSON, errorReplyGivesStatusAndKindFromBody) {
    const std::string sixty = repeat("abcdefghij", 6);
    const std::string cyrillic = repeat("ошибка", 9);  // 54 letters, two bytes each
    // A well-formed object padded to exactly 4096 bytes, then a tail that breaks the whole.
    std::string padded = R"({"error":"cut_here"})";
    padded += std::string(4096 - padded.size(), ' ') + "garbage";
    const KindCase cases[] = {
        {"inner error type wins over outer type", 401,
         R"({"type":"error","error":{"type":"authentication_error","message":"bad"}})",
         "authentication_error"},
        {"error object without type: outer type not consulted", 401,
         R"({"type":"outer","error":{"message":"no type"}})", ""},
        {"error object with non-text type", 401, R"({"error":{"type":5}})", ""},
        {"error text wins over outer type", 400, R"({"type":"outer","error":"invalid_grant"})",
         "invalid_grant"},
        {"outer type when error is neither object nor text", 403, R"({"error":5,"type":"t1"})",
         "t1"},
        {"outer type only", 403, R"({"type":"permission_error"})", "permission_error"},
        {"no member at all", 404, R"({"message":"gone"})", ""},
        {"html body", 500, "<html><body>Internal error</body></html>", ""},
        {"empty body", 502, "", ""},
        {"json array", 400, R"(["error"])", ""},
        {"slash quotes and colon dropped", 400, R"({"error":"bad/req\"uest: now 'x'"})",
         "badrequest now x"},
        {"kept punctuation", 400, R"({"error":"rate_limit.exceeded-2 x"})",
         "rate_limit.exceeded-2 x"},
        {"sixty characters cut to forty", 429, R"({"error":")" + sixty + R"("})",
         sixty.substr(0, 40)},
        {"letters of other scripts kept, cut counts characters", 400,
         R"({"error":")" + cyrillic + R"("})", repeat("ошибка", 6) + "ошиб"},
        {"digits of other scripts kept, symbols dropped", 400, R"({"error":"код ٣ 😀 ok"})",
         "код ٣  ok"},
        {"only the first 4096 bytes are judged", 400, padded, "cut_here"},
        {"long body cut inside the object", 400,
         R"({"pad":")" + std::string(5000, 'x') + R"(","error":"late"})", ""},
    };
    LoopbackServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/err", Reply{c.status, c.body, {}, 0});
        const auto result = requestJSON(server.baseURL() + "/err", {}, std::nullopt, kTimeout);
        const auto* error = httpError(result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, c.status);
        EXPECT_EQ(error->kind, c.kind);
    }
}

// A token without the needed scope is refused for good: its callers stop asking with it.
TEST(RequestJSON, aScopeRefusalIsToldApart) {
    const struct {
        const char* name;
        int status;
        std::string body;
        bool scope;
    } cases[] = {
        {"today's Claude shape", 403,
         R"({"type":"error","error":{"type":"permission_error","message":"OAuth token does not )"
         R"(meet scope requirement user:profile","details":{"error_visibility":"user_facing"}}})",
         true},
        {"a scope kind", 403, R"({"error":{"type":"oauth_scope_insufficient"}})", true},
        {"a scope code", 403, R"({"error":{"code":"missing_scope","message":"no"}})", true},
        {"an error text", 403, R"({"error":"insufficient_scope"})", true},
        {"another permission error", 403, R"({"error":{"type":"permission_error"}})", false},
        {"the word outside the error", 403, R"({"message":"scope","error":{"type":"x"}})", false},
        {"not a 403", 401, R"({"error":{"type":"oauth_scope_insufficient"}})", false},
        {"not JSON", 403, "scope", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusedForScope(c.status, c.body), c.scope);
    }
    // And the refusal comes with the error of a real exchange.
    LoopbackServer server;
    server.route("GET", "/err", Reply{403, cases[0].body, {}, 0});
    const auto result = requestJSON(server.baseURL() + "/err", {}, std::nullopt, kTimeout);
    const auto* error = httpError(result);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->scopeMissing);
}

TEST(RequestJSON, successReplyGivesObjectOrEmptyObject) {
    LoopbackServer server;
    server.route("GET", "/object", Reply{200, R"({"a":1,"b":{"c":"d"}})", {}, 0});
    server.route("GET", "/array", Reply{200, "[1,2,3]", {}, 0});
    server.route("GET", "/number", Reply{201, "42", {}, 0});

    const auto object = requestJSON(server.baseURL() + "/object", {}, std::nullopt, kTimeout);
    ASSERT_TRUE(object.ok());
    EXPECT_EQ(*object, nlohmann::json::parse(R"({"a":1,"b":{"c":"d"}})"));

    for (const char* path : {"/array", "/number"}) {
        SCOPED_TRACE(path);
        const auto result = requestJSON(server.baseURL() + path, {}, std::nullopt, kTimeout);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(*result, nlohmann::json::object());
    }
}

TEST(RequestJSON, unparseableSuccessReplyIsJSONFailureNotHTTPError) {
    LoopbackServer server;
    server.route("GET", "/empty", Reply{200, "", {}, 0});
    server.route("GET", "/html", Reply{200, "<html></html>", {{"Content-Type", "text/html"}}, 0});
    for (const char* path : {"/empty", "/html"}) {
        SCOPED_TRACE(path);
        const auto result = requestJSON(server.baseURL() + path, {}, std::nullopt, kTimeout);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(std::holds_alternative<JSONFailure>(result.error()));
    }
}

TEST(RequestJSON, getSendsGivenHeadersAndDefaultAccept) {
    LoopbackServer server;
    server.route("GET", "/usage", Reply{200, "{}", {}, 0});
    // Plain HTTP with a bearer token is allowed to this machine only.
    const auto result =
        requestJSON(server.baseURL() + "/usage",
                    {{"Authorization", "Bearer t0k"}, {"X-Custom", "v"}}, std::nullopt, kTimeout);
    ASSERT_TRUE(result.ok());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer t0k");
    EXPECT_EQ(requests[0].header("X-Custom"), "v");
    EXPECT_EQ(requests[0].headerCount("Accept"), 1u);
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

TEST(RequestJSON, callersAcceptIsKeptWhateverItsLetterCase) {
    LoopbackServer server;
    server.route("GET", "/x", Reply{200, "{}", {}, 0});
    ASSERT_TRUE(
        requestJSON(server.baseURL() + "/x", {{"accept", "text/plain"}}, std::nullopt, kTimeout)
            .ok());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headerCount("Accept"), 1u);
    EXPECT_EQ(requests[0].header("Accept"), "text/plain");
}

TEST(RequestJSON, postSendsCompactBodyAsJSONReplacingContentType) {
    LoopbackServer server;
    server.route("POST", "/v1/oauth/token", Reply{200, R"({"access_token":"new"})", {}, 0});
    const nlohmann::json body = {{"grant_type", "refresh_token"}, {"n", {1, 2}}};
    const auto result = requestJSON(server.baseURL() + "/v1/oauth/token",
                                    {{"content-type", "text/plain"}}, body, kTimeout);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->value("access_token", ""), "new");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"grant_type":"refresh_token","n":[1,2]})");
    EXPECT_EQ(requests[0].headerCount("Content-Type"), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST(RequestJSON, unserialisableBodyFailsBeforeSending) {
    LoopbackServer server;
    const nlohmann::json body = {{"name", std::string("bad \xff byte")}};
    const auto result = requestJSON(server.baseURL() + "/x", {}, body, kTimeout);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(std::holds_alternative<JSONFailure>(result.error()));
    EXPECT_TRUE(server.requests().empty());
}

TEST(RequestJSON, redirectIsNotFollowed) {
    LoopbackServer server;
    server.route("GET", "/moved",
                 Reply{302, "", {{"Location", server.baseURL() + "/elsewhere"}}, 0});
    server.route("GET", "/elsewhere", Reply{200, "{}", {}, 0});
    const auto result = requestJSON(server.baseURL() + "/moved", {{"Authorization", "Bearer t"}},
                                    std::nullopt, kTimeout);
    const auto* error = httpError(result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, 302);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(RequestJSON, slowServerGivesTimeout) {
    LoopbackServer server;
    server.route("GET", "/slow", Reply{200, "{}", {}, 30});
    const auto result = requestJSON(server.baseURL() + "/slow", {}, std::nullopt, 0.3);
    const auto* failure = transportFailure(result);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, "timeout");
}

// Quitting must not wait for a server that never answers: the request in flight gives up at
// once, and no new one starts.
TEST(RequestJSON, quittingAbandonsARequestInFlight) {
    LoopbackServer server;
    server.route("GET", "/never", Reply{200, "{}", {}, 600});
    std::thread quitter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        setShuttingDown(true);
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = requestJSON(server.baseURL() + "/never", {}, std::nullopt, 300);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    quitter.join();
    const auto* failure = transportFailure(result);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, "cancelled");
    EXPECT_LT(took, 60.0);  // a guard against hanging: without the flag it waits 300 s

    const auto next = requestText(server.baseURL() + "/never", {}, 300);
    setShuttingDown(false);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().kind, "cancelled");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(RequestJSON, retryAfterComesWithTheError) {
    LoopbackServer server;
    server.route("GET", "/busy", Reply{429, "{}", {{"Retry-After", "1800"}}});
    server.route("GET", "/plain", Reply{429, "{}"});
    const auto busy = requestJSON(server.baseURL() + "/busy", {}, std::nullopt, kTimeout);
    const auto* error = httpError(busy);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->retryAfter, 1800.0);
    const auto plain = requestJSON(server.baseURL() + "/plain", {}, std::nullopt, kTimeout);
    ASSERT_NE(httpError(plain), nullptr);
    EXPECT_FALSE(httpError(plain)->retryAfter);
}

TEST(RequestJSON, closedPortGivesConnect) {
    // A bound socket that never listens: the port stays ours and every connection is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

    const auto result = requestJSON(url, {}, std::nullopt, kTimeout);
    ::close(fd);
    const auto* failure = transportFailure(result);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, "connect");
}

TEST(RequestJSON, credentialsOverPlainHTTPToRemoteHostAreRefusedBeforeConnecting) {
    struct Case {
        std::string url;
        std::map<std::string, std::string> headers;
    };
    // example.invalid can never resolve: any attempt to send would end as "dns", not "insecure".
    const Case cases[] = {
        {"http://example.invalid/api/oauth/usage", {{"Authorization", "Bearer secret-123"}}},
        {"HTTP://example.invalid/x", {{"authorization", "Bearer secret-123"}}},
        {"http://user:secret-123@example.invalid/x", {}},
        {"http://127.0.0.1.example.invalid/x", {{"Authorization", "Bearer secret-123"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto result = requestJSON(c.url, c.headers, std::nullopt, kTimeout);
        const auto* failure = transportFailure(result);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->kind, "insecure");
        EXPECT_EQ(failureText(result.error()).find("secret-123"), std::string::npos);
    }
}

TEST(RequestJSON, headerThatCouldSplitTheRequestIsRefused) {
    LoopbackServer server;
    server.route("GET", "/x", Reply{200, "{}", {}, 0});
    const std::map<std::string, std::string> bad[] = {
        {{"Authorization", "Bearer a\r\nX-Injected: 1"}},
        {{"X-Bad\nName", "v"}},
        {{"", "v"}},
    };
    for (const auto& headers : bad) {
        const auto result = requestJSON(server.baseURL() + "/x", headers, std::nullopt, kTimeout);
        const auto* failure = transportFailure(result);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->kind, "request");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(RequestJSON, otherSchemesAreRefused) {
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "no scheme at all"}) {
        SCOPED_TRACE(url);
        const auto result = requestJSON(url, {}, std::nullopt, kTimeout);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(std::holds_alternative<TransportFailure>(result.error()));
    }
}

}  // namespace
}  // namespace nuvro::support
