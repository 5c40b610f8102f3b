/*
 * Runs an httplib server on a thread of its own and sends several HTTP methods through one shared
 * callback. The callback copies the incoming request into a plain struct, asks the routing table
 * for a reply and copies that back out. The table, the request log and the stop flag share one
 * mutex, which is not held while a route's handler runs. Construction returns once the loop is
 * running; destruction wakes delayed replies, stops the loop and joins the thread.
 */
#include "testing/loopback_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>

namespace nuvro::testing {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters because tolower is undefined for negative values, which a plain
               // char above 127 can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::size_t ReceivedRequest::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); }));
}

std::string ReceivedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

struct LoopbackServer::Impl {
    httplib::Server server;
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    auto& server = impl_->server;
    auto handle = [this](const httplib::Request& in, httplib::Response& out) {
        ReceivedRequest request;
        request.method = in.method;
        request.path = in.path;
        request.target = in.target;
        request.body = in.body;
        for (const auto& [name, value] : in.headers) {
            // httplib adds these itself; they were not sent by the client.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT") {
                continue;
            }
            request.headers.emplace_back(name, value);
        }
        const Reply reply = answer(request);
        out.status = reply.status;
        std::string contentType = "application/json";
        for (const auto& [name, value] : reply.headers) {
            // set_content takes the content type itself, so a route's own value replaces the
            // default there instead of being set as a separate header.
            if (sameName(name, "Content-Type")) {
                contentType = value;
            } else {
                out.set_header(name, value);
            }
        }
        out.set_content(reply.body, contentType);
    };
    const std::string any = ".*";
    server.Get(any, handle);
    server.Post(any, handle);
    server.Put(any, handle);
    server.Patch(any, handle);
    server.Delete(any, handle);
    server.Options(any, handle);
    // A worker can stay with an idle kept-alive connection for this many seconds, and shutdown
    // waits for workers, so a short value keeps the destructor quick.
    server.set_keep_alive_timeout(1);

    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        std::fprintf(stderr, "LoopbackServer: cannot bind 127.0.0.1\n");
        std::abort();
    }
    // The socket already listens, so connections made before the loop starts simply queue.
    thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
    // httplib's stop() does nothing until the loop runs, so wait for it here: the destructor
    // could otherwise leave the thread in accept() for ever.
    while (!impl_->server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a delayed answer cannot test the flag, miss the notification
        // and then sleep out its whole delay.
        stopping_ = true;
    }
    stopped_.notify_all();
    impl_->server.stop();
    thread_.join();
}

void LoopbackServer::route(const std::string& method, const std::string& path, Reply reply) {
    route(method, path, [reply](const ReceivedRequest&) { return reply; });
}

void LoopbackServer::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[{method, path}] = std::move(handler);
}

std::string LoopbackServer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void LoopbackServer::clearRequests() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

Reply LoopbackServer::answer(const ReceivedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Logged before the handler runs, so a handler that reads the log finds its own request
        // there.
        received_.push_back(request);
        const auto it = routes_.find({request.method, request.path});
        if (it != routes_.end()) {
            // Copied so it can run after the lock is released: a handler may add routes or read
            // the log without deadlock, and replacing the route meanwhile does not destroy the
            // function being run.
            handler = it->second;
        }
    }
    Reply reply = handler ? handler(request) : Reply{404, "", {}, 0};
    if (reply.delaySeconds > 0) {
        std::unique_lock lock(mutex_);
        // Waiting releases the mutex, so other requests proceed. With a delay of 30 seconds and a
        // shutdown after 2, the reply is returned after about 2.
        stopped_.wait_for(lock, std::chrono::duration<double>(reply.delaySeconds),
                          [this] { return stopping_; });
    }
    return reply;
}

}  // namespace nuvro::testing
