#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace nuvro::testing {

/// What a route answers.
struct Reply {
    int status = 200;
    std::string body;
    /// Extra reply headers. "Content-Type" defaults to "application/json".
    std::map<std::string, std::string> headers;
    /// Seconds to wait before answering (for time-out tests). The wait ends early when the
    /// server shuts down.
    double delaySeconds = 0;
};

/// One request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;                                          ///< Without the query.
    std::string target;                                        ///< As sent: path and query.
    std::vector<std::pair<std::string, std::string>> headers;  ///< In arrival order.
    std::string body;

    /// How many headers named `name` (case-insensitive) arrived.
    std::size_t headerCount(std::string_view name) const;
    /// The first header named `name` (case-insensitive), or empty.
    std::string header(std::string_view name) const;
};

/// A real HTTP/1.1 server on 127.0.0.1 at an ephemeral port, for tests that stand in for remote
/// services. It listens from construction to destruction. Requests are answered by the route for
/// their method and path; a request without a route gets 404 with an empty body. Every request is
/// recorded, routed or not.
///
/// Thread safety: all members may be called from any thread while the server runs; handlers run
/// on the server's worker threads. Destruction stops the server, ends pending delays and joins.
class LoopbackServer {
public:
    using Handler = std::function<Reply(const ReceivedRequest&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    /// Answer `method` (e.g. "GET") on `path` (exact, without query) with a fixed reply or with
    /// the reply `handler` builds. A later route for the same method and path replaces it.
    void route(const std::string& method, const std::string& path, Reply reply);
    void route(const std::string& method, const std::string& path, Handler handler);

    int port() const { return port_; }
    /// "http://127.0.0.1:<port>", without a trailing slash.
    std::string baseURL() const;

    /// A copy of every request received so far, in arrival order.
    std::vector<ReceivedRequest> requests() const;
    void clearRequests();

private:
    struct Impl;
    Reply answer(const ReceivedRequest& request);

    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    mutable std::mutex mutex_;  // guards routes_, received_ and stopping_
    std::condition_variable stopped_;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::vector<ReceivedRequest> received_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace nuvro::testing
