/*
 * Sends a single HTTP request through libcurl and sorts the outcome into a reply, a transport
 * failure or a JSON failure. `requestJSON` and `requestText` both go through `exchange`, which
 * checks time limit, URL, scheme, headers and credentials before it creates the transfer handle,
 * then lets `perform` drive the transfer while watching for shutdown. `collect` gathers the body
 * under a size cap. `requestJSON` then turns a status outside 200 to 299 into an error with a
 * short kind and parses the remaining replies, whereas `requestText` hands back whatever status
 * arrived.
 */
#include "support/http.h"

#include "model/json_parse.h"
#include "model/unicode_text.h"
#include "support/shutdown.h"

#include <curl/curl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string_view>
#include <utility>

namespace nuvro::support {
namespace {

// `httpErrorKind` and `refusedForScope` look at no more of an error body than this; a JSON object
// cut off at that point is no longer valid JSON.
constexpr std::size_t kErrorPrefixBytes = 4096;
constexpr std::size_t kKindMaxCharacters = 40;
// Provider replies are a few kilobytes; a bigger reply is a broken or hostile server.
constexpr std::size_t kMaxReplyBytes = std::size_t{16} * 1024 * 1024;
// Applied before the cast to long: 1e9 ms is about 11.6 days and fits a 32-bit long, so a huge or
// infinite time-out cannot overflow the conversion.
constexpr double kMaxTimeoutMs = 1e9;

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Owns a string allocated by `curl_url_get`. `curl_free` accepts null, so one that was not filled
// can be destroyed too; copying is deleted because two owners would free the same string twice.
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
    CurlText() = default;
    CurlText(const CurlText&) = delete;
    CurlText& operator=(const CurlText&) = delete;
};

TransportFailure transport(std::string kind, std::string detail) {
    return TransportFailure{std::move(kind), std::move(detail)};
}

// libcurl's global set-up has to come before its other calls. `call_once` makes concurrent first
// callers wait for it, and the kept result means a failed set-up is reported to later callers
// without another try.
bool globalInit() {
    static std::once_flag once;
    static CURLcode rc = CURLE_OK;
    std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return rc == CURLE_OK;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return model::asciiLowered(a) == model::asciiLowered(b);
}

// A header name must be an HTTP token; a value must not be able to start a new header line.
bool validHeader(const std::string& name, const std::string& value) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        // Bytes 0x21 to 0x7e other than the colon pass; spaces, control characters and bytes
        // outside ASCII are refused.
        if (u <= 0x20 || u >= 0x7f || c == ':') {
            return false;
        }
    }
    // The explicit length 3 keeps the NUL in the search set, which would otherwise end before it.
    // A NUL has to be refused because the finished line goes to libcurl as a C string and would be
    // cut there.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

bool isLoopbackHost(std::string host) {
    host = model::asciiLowered(host);
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        // A URL writes an IPv6 host in brackets, which `inet_pton` does not accept: "[::1]" has 5
        // characters, so substr(1, 3) leaves "::1".
        host = host.substr(1, host.size() - 2);
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 &&
           std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

namespace {

// Absent both when the URL lacks the part and when libcurl reports an error. The text is copied
// out because `CurlText` frees libcurl's string on return.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    CurlText text;
    if (curl_url_get(url, part, &text.text, 0) != CURLUE_OK || text.text == nullptr) {
        return std::nullopt;
    }
    return std::string(text.text);
}

// Called by `exchange` only after it has dealt with shutdown and with a body that `collect`
// refused, so those two never reach this mapping.
std::string kindOfCurlError(CURLcode rc) {
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            return "timeout";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "dns";
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return "connect";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return "tls";
        case CURLE_URL_MALFORMAT:
            return "request";
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_BAD_CONTENT_ENCODING:
        // A reply whose announced length is above CURLOPT_MAXFILESIZE_LARGE gets the same kind as
        // one that `collect` stops.
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_TOO_MANY_REDIRECTS:
            return "protocol";
        default:
            return "other";
    }
}

}  // namespace

// Tries "error"."type", then "error" as plain text, then a top-level "type". The last is used only
// when "error" is absent or is neither an object nor a string: {"error":{},"type":"x"} gives an
// empty kind, while {"type":"x"} takes "x".
std::string httpErrorKind(std::string_view body) {
    const auto parsed = model::parseJSON(body.substr(0, kErrorPrefixBytes));
    if (!parsed || !parsed->is_object()) {
        return {};
    }
    const nlohmann::json& doc = *parsed;
    std::string raw;
    const auto error = doc.find("error");
    if (error != doc.end() && error->is_object()) {
        const auto type = error->find("type");
        if (type != error->end() && type->is_string()) {
            raw = type->get<std::string>();
        }
    } else if (error != doc.end() && error->is_string()) {
        raw = error->get<std::string>();
    } else if (const auto type = doc.find("type"); type != doc.end() && type->is_string()) {
        raw = type->get<std::string>();
    }
    // This text comes from the server and ends up in `failureText`, hence the filter and the cut.
    // Filtering goes first, so the limit of 40 counts only the characters that are left.
    return std::string(
        model::firstCharacters(model::keepNameCharacters(raw, U" _.-"), kKindMaxCharacters));
}

// True only for a 403 whose "error" mentions "scope", in any letter case and also inside a longer
// word. With {"error":{"code":"insufficient_scope"}} a 403 gives true and a 401 gives false.
bool refusedForScope(int status, std::string_view body) {
    if (status != 403) {
        return false;
    }
    const auto parsed = model::parseJSON(body.substr(0, kErrorPrefixBytes));
    if (!parsed || !parsed->is_object()) {
        return false;
    }
    // A member that is not a string, such as a numeric "code", counts as no mention and avoids a
    // throwing `get`.
    const auto mentionsScope = [](const nlohmann::json* value) {
        return value != nullptr && value->is_string() &&
               model::asciiLowered(value->get<std::string>()).find("scope") != std::string::npos;
    };
    const auto error = parsed->find("error");
    if (error == parsed->end()) {
        return false;
    }
    if (error->is_object()) {
        for (const char* key : {"type", "code", "message"}) {
            const auto member = error->find(key);
            if (member != error->end() && mentionsScope(&*member)) {
                return true;
            }
        }
        return false;
    }
    return mentionsScope(&*error);
}

std::string appUserAgent(std::string_view version) {
    std::string agent = "NUVRO-Link-Mac/";
    agent += version;
    return agent;
}

// Lets a caller ask beforehand about the rule `exchange` enforces for credentials: https to any
// host, plain http only to loopback. The two must stay in step. A URL that cannot be parsed, or a
// libcurl that did not start, gives false.
bool secretsMayGoTo(const std::string& url) {
    if (!globalInit()) {
        return false;
    }
    Url parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    auto scheme = urlPart(parsed.get(), CURLUPART_SCHEME).value_or("");
    scheme = model::asciiLowered(scheme);
    return scheme == "https" ||
           (scheme == "http" && isLoopbackHost(urlPart(parsed.get(), CURLUPART_HOST).value_or("")));
}

namespace {

// Shared by `exchange` and `collect` for one transfer; libcurl holds a bare pointer to it, so it
// must outlive `perform`.
struct Reply {
    std::string body;
    bool tooLarge = false;
};

// libcurl calls this for each piece of the body as it arrives. The test comes before the append,
// so the body never grows past the cap, and one of exactly 16 MiB still passes.
size_t collect(char* data, size_t size, size_t count, void* target) {
    auto* reply = static_cast<Reply*>(target);
    const size_t bytes = size * count;
    if (reply->body.size() + bytes > kMaxReplyBytes) {
        reply->tooLarge = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    reply->body.append(data, bytes);
    return bytes;
}

// Runs the transfer, looking every 100 ms whether the app began to quit: a request in flight is
// then abandoned at once rather than held to its own time-out.
CURLcode perform(CURL* h) {
    // Checked before any set-up, so a request begun during shutdown opens no connection.
    if (shuttingDown()) {
        return CURLE_ABORTED_BY_CALLBACK;
    }
    using Multi = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
    Multi multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
        return CURLE_OUT_OF_MEMORY;
    }
    CURLcode result = CURLE_OK;
    // Starts at 1 to enter the loop; `curl_multi_perform` then overwrites it with the number of
    // unfinished transfers, 0 once `h` is done.
    int running = 1;
    while (running > 0) {
        if (shuttingDown()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        // Sleeps until there is socket activity or 100 ms have passed, which avoids a busy loop
        // between the shutdown checks. Skipped when the transfer has just ended, so a finished
        // reply is not delayed.
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    // The multi interface reports a transfer's own outcome only through this message queue;
    // without reading it, a refused connection would come back as CURLE_OK.
    if (running == 0) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
                result = message->data.result;
            }
        }
    }
    // Leaving the loop early also leads here, so `h` is detached before the multi handle is
    // cleaned up and before `exchange` frees `h`, as libcurl requires.
    curl_multi_remove_handle(multi.get(), h);
    return result;
}

// The exchange shared by `requestJSON` and `requestText`: every check and limit, then one
// request without redirects. Fails with a TransportFailure, or a JSONFailure when `body` cannot
// be serialised; any HTTP status comes back as a reply.
Result<HTTPReply, HTTPFailure> exchange(const std::string& url,
                                        const std::map<std::string, std::string>& headers,
                                        const std::optional<nlohmann::json>& body,
                                        double timeoutSeconds, bool acceptJSON) {
    // Zero must not get through, since libcurl takes a time-out of 0 as no limit. The negated form
    // refuses NaN as well.
    if (!(timeoutSeconds > 0)) {
        return HTTPFailure{transport("timeout", "no time allowed for the request")};
    }
    if (!globalInit()) {
        return HTTPFailure{transport("other", "libcurl could not be initialised")};
    }

    Url parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return HTTPFailure{transport("request", "malformed URL")};
    }
    auto scheme = urlPart(parsed.get(), CURLUPART_SCHEME).value_or("");
    scheme = model::asciiLowered(scheme);
    const auto host = urlPart(parsed.get(), CURLUPART_HOST).value_or("");
    if (scheme != "http" && scheme != "https") {
        return HTTPFailure{transport("protocol", "only http and https are allowed")};
    }
    const bool loopback = isLoopbackHost(host);

    // A user or password inside the URL counts just as an Authorization header does, because
    // libcurl would send those as credentials too.
    bool hasCredentials = urlPart(parsed.get(), CURLUPART_USER).has_value() ||
                          urlPart(parsed.get(), CURLUPART_PASSWORD).has_value();
    bool hasAccept = false;
    for (const auto& [name, value] : headers) {
        if (!validHeader(name, value)) {
            return HTTPFailure{transport("request", "header name or value not allowed")};
        }
        hasCredentials = hasCredentials || equalsIgnoringCase(name, "Authorization");
        hasAccept = hasAccept || equalsIgnoringCase(name, "Accept");
    }
    // A bearer token sent in clear text could be read by anyone on the path; only a server on
    // this machine (tests) may receive one over plain HTTP.
    if (hasCredentials && scheme == "http" && !loopback) {
        return HTTPFailure{transport("insecure", "credentials over plain http to " + host)};
    }

    std::string payload;
    if (body) {
        // `dump` throws on a string that is not valid UTF-8; caught here, that becomes a
        // JSONFailure and nothing is sent.
        try {
            payload = body->dump();
        } catch (const nlohmann::json::exception& e) {
            return HTTPFailure{JSONFailure{std::string("request body: ") + e.what()}};
        }
    }

    curl_slist* raw = nullptr;
    // `curl_slist_append` returns null on failure and leaves the list as it was, so `raw` changes
    // only on success. Assigning the null would lose the entries already added.
    auto append = [&raw](const std::string& line) {
        curl_slist* next = curl_slist_append(raw, line.c_str());
        if (next == nullptr) {
            return false;
        }
        raw = next;
        return true;
    };
    bool built = true;
    for (const auto& [name, value] : headers) {
        // With a body, the caller's own Content-Type is left out, as the JSON one is added below
        // and two would otherwise be sent.
        if (body && equalsIgnoringCase(name, "Content-Type")) {
            continue;
        }
        // "Name;" is libcurl's way to send a header with an empty value.
        std::string line = name;
        line += value.empty() ? ";" : ": ";
        line += value;
        built = built && append(line);
    }
    if (acceptJSON && !hasAccept) {
        built = built && append("Accept: application/json");
    }
    if (body) {
        built = built && append("Content-Type: application/json");
        built = built && append("Expect:");  // no 100-continue round trip for larger bodies
    }
    // Takes ownership before `built` is tested, so a partly built list is freed on the error
    // return too. libcurl does not copy the list, so it has to live until the transfer is over.
    HeaderList headerList(raw, curl_slist_free_all);
    if (!built) {
        return HTTPFailure{transport("other", "out of memory building headers")};
    }

    Easy easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) {
        return HTTPFailure{transport("other", "libcurl handle could not be created")};
    }
    CURL* h = easy.get();
    Reply reply;
    // Zeroed so that an empty first character later means libcurl left no message.
    char errorText[CURL_ERROR_SIZE] = {};
    // Rounded up so that a tiny positive time does not become 0 and lift the limit: 0.0004 s is
    // 0.4 ms and turns into 1.
    const auto timeoutMs =
        static_cast<long>(std::min(std::ceil(timeoutSeconds * 1000.0), kMaxTimeoutMs));

    // Passing the parsed handle makes the transfer use the very URL that was checked above, with
    // no second parse. The handle still belongs to `parsed`, which must outlive the transfer.
    curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A 3xx status comes back as an ordinary reply, so the headers go to no host other than the
    // one checked above.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for time-outs, which would not suit a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Can end the transfer as soon as the server announces too long a body; `collect` covers
    // replies that announce no length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    if (loopback) {
        // A proxy from the environment must not see traffic meant for this machine.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
    if (body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        // libcurl keeps this pointer without copying the bytes, so `payload` must stay unchanged
        // until `perform` returns.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = perform(h);
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        return HTTPFailure{transport("cancelled", "the app is quitting")};
    }
    if (rc != CURLE_OK) {
        // A stop by `collect` surfaces as a write error, which `kindOfCurlError` would call
        // "other"; the flag restores the real cause.
        if (reply.tooLarge) {
            return HTTPFailure{transport("protocol", "reply larger than 16 MiB")};
        }
        // The buffer may still be empty, for example when `perform` itself chose the code, and
        // libcurl's general text for the code then takes its place.
        std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
        while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) {
            detail.pop_back();
        }
        return HTTPFailure{transport(kindOfCurlError(rc), std::move(detail))};
    }

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 100) {
        return HTTPFailure{transport("protocol", "no HTTP status in the reply")};
    }
    HTTPReply out{static_cast<int>(status), std::move(reply.body)};
    curl_off_t retryAfter = 0;  // libcurl reads both the seconds and the date form
    // libcurl gives 0 when the reply has no such header, so `retryAfter` is set only for a
    // positive wait.
    if (curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0) {
        out.retryAfter = static_cast<double>(retryAfter);
    }
    return out;
}

}  // namespace

Result<nlohmann::json, HTTPFailure> requestJSON(const std::string& url,
                                                const std::map<std::string, std::string>& headers,
                                                const std::optional<nlohmann::json>& body,
                                                double timeoutSeconds) {
    auto exchanged = exchange(url, headers, body, timeoutSeconds, /*acceptJSON=*/true);
    if (!exchanged) {
        return exchanged.error();
    }
    const HTTPReply& reply = exchanged.value();
    // Redirects fall in here as well, since they are not followed: a 302 becomes an HTTPError with
    // code 302.
    if (reply.status < 200 || reply.status > 299) {
        return HTTPFailure{model::HTTPError{reply.status, httpErrorKind(reply.body),
                                            reply.retryAfter,
                                            refusedForScope(reply.status, reply.body)}};
    }

    auto doc = model::parseJSON(reply.body);
    // An empty body is a failure even with a success status such as 204.
    if (!doc) {
        return HTTPFailure{JSONFailure{reply.body.empty() ? "empty reply" : "reply is not JSON"}};
    }
    if (!doc->is_object()) {
        // Valid JSON of another type, such as [1,2], becomes an empty object, so callers can look
        // up members without testing the type first.
        return nlohmann::json::object();
    }
    return std::move(*doc);
}

// A 404 or 500 counts as success here, so the caller has to look at the reply's status itself.
Result<HTTPReply, TransportFailure> requestText(const std::string& url,
                                                const std::map<std::string, std::string>& headers,
                                                double timeoutSeconds) {
    auto exchanged = exchange(url, headers, std::nullopt, timeoutSeconds, /*acceptJSON=*/false);
    if (!exchanged) {
        // Without a body nothing but the transport can fail.
        if (const auto* failure = std::get_if<TransportFailure>(&exchanged.error())) {
            return *failure;
        }
        return transport("other", "unexpected failure");
    }
    return std::move(exchanged).value();
}

// Gives one short text per failure, leaving out empty parts: code 429 with kind "busy" reads "HTTP
// 429 busy", and an empty reply reads "JSON (empty reply)".
std::string failureText(const HTTPFailure& failure) {
    if (const auto* http = std::get_if<model::HTTPError>(&failure)) {
        std::string text = "HTTP " + std::to_string(http->code);
        if (!http->kind.empty()) {
            text += " " + http->kind;
        }
        return text;
    }
    if (const auto* t = std::get_if<TransportFailure>(&failure)) {
        return t->detail.empty() ? t->kind : t->kind + " (" + t->detail + ")";
    }
    // Relies on JSONFailure being what remains after the two tests above; a further alternative
    // would make `std::get` throw here.
    const auto& json = std::get<JSONFailure>(failure);
    return json.detail.empty() ? std::string("JSON") : "JSON (" + json.detail + ")";
}

}  // namespace nuvro::support
