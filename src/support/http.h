#pragma once

#include "model/usage.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nuvro::support {

/// The exchange did not produce an HTTP reply. `kind` is one short lower-case name:
///   "timeout"  the whole exchange took longer than the allowed time;
///   "dns"      the host name could not be resolved;
///   "connect"  no connection could be made, or it broke while sending or receiving;
///   "tls"      the secure channel failed (certificate not trusted, handshake failed);
///   "insecure" refused before sending: credentials would travel over plain HTTP to a host that
///              is not this machine;
///   "request"  the request could not be built (malformed URL, a header holding a line break);
///   "protocol" the server's reply broke HTTP, used a protocol other than http/https, or was
///              larger than 16 MiB;
///   "cancelled" abandoned because the app is quitting (`shuttingDown`);
///   "other"    anything else.
/// `detail` is a short human text for the log; it never holds header values or bodies.
struct TransportFailure {
    std::string kind;
    std::string detail;
};

/// The request body could not be serialised, or a 2xx reply was not JSON (an empty body
/// included). `detail` never quotes the body.
struct JSONFailure {
    std::string detail;
};

/// Why `requestJSON` gave no object: an HTTP status outside 200-299 (`model::HTTPError`), a
/// transport failure, or a JSON failure.
using HTTPFailure = std::variant<model::HTTPError, TransportFailure, JSONFailure>;

/// Blocking JSON exchange. Sends POST with `body` as compact JSON (Content-Type
/// application/json, replacing any given) when a body is given, else GET; adds "Accept:
/// application/json" unless `headers` names an Accept header (names compare case-insensitively).
/// `timeoutSeconds` bounds the whole exchange; zero, negative or NaN fails at once with
/// "timeout". Returns the reply's top-level object (any other top-level JSON value gives an
/// empty object). Never retries, never logs, never follows redirects (a 3xx is an HTTPError).
/// Certificates are always verified; Authorization headers or URL credentials over plain
/// http:// to anything but a loopback address are refused as "insecure" before connecting.
/// Once the app begins to quit, a request in flight is abandoned within 100 ms ("cancelled").
///
/// Thread safety: may be called from any thread; each call uses its own connection.
Result<nlohmann::json, HTTPFailure> requestJSON(const std::string& url,
                                                const std::map<std::string, std::string>& headers,
                                                const std::optional<nlohmann::json>& body,
                                                double timeoutSeconds);

/// A reply of any HTTP status, with its whole body (empty when none came).
struct HTTPReply {
    int status = 0;
    std::string body;
    std::optional<double> retryAfter;  ///< seconds, from a Retry-After header
};

/// Blocking GET that hands back the reply whatever its status, for callers that judge the body
/// themselves. Sends `headers` as given (libcurl's "Accept: */*" unless one is given; nothing
/// else is added). Same limits and hardening as
/// `requestJSON`: `timeoutSeconds` bounds the whole exchange (zero, negative or NaN fails with
/// "timeout"), certificates are verified, redirects are not followed (a 3xx comes back as it
/// is), only http and https, replies over 16 MiB fail with "protocol", and credentials over
/// plain http:// to anything but a loopback address fail with "insecure" before connecting.
///
/// Thread safety: may be called from any thread; each call uses its own connection.
Result<HTTPReply, TransportFailure> requestText(const std::string& url,
                                                const std::map<std::string, std::string>& headers,
                                                double timeoutSeconds);

/// The User-Agent of the app's own requests: "NUVRO-Link-Mac/" and `version`. The maker's and
/// the providers' servers know the app by this name on every platform.
std::string appUserAgent(std::string_view version);

/// True for a host name that can only mean this machine: "localhost", 127.0.0.0/8, ::1
/// (bracketed or not), letter case ignored.
bool isLoopbackHost(std::string host);

/// True when a secret may travel to `url`: an https URL, or plain http to this machine (test
/// servers). Everything else, malformed URLs included, is false.
bool secretsMayGoTo(const std::string& url);

/// The short error kind of an error reply's body: the "type" of its "error" object, else its
/// "error" text, else its own "type", judged on the first 4096 bytes; only letters and digits of
/// any script and " _.-" are kept, at most 40 characters. Empty when there is none.
std::string httpErrorKind(std::string_view body);

/// True when a 403 reply's body says the token lacks a scope: the word "scope" in its "error"
/// object's "type", "code" or "message" (or in an "error" text), judged on the first 4096 bytes.
bool refusedForScope(int status, std::string_view body);

/// A short text for the log, e.g. "HTTP 401 authentication_error", "timeout (Operation timed
/// out after 20000 milliseconds)", "JSON (reply is not JSON)". Never holds headers or bodies.
std::string failureText(const HTTPFailure& failure);

}  // namespace nuvro::support
