#pragma once
// The one outgoing HTTP client of the process, safe to use from any number of threads at once.
// DNS answers and TLS sessions are shared between requests, and connections are kept alive for
// the next request; the transfer library stays behind the client.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace qz::net {

// Header names and values, in order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct IncomingResponse;

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::string data;
  std::string filename;      // empty: a plain field
  std::string content_type;  // empty: none given
};

struct OutgoingRequest {
  std::string method = "GET";  // GET, HEAD, POST or any other verb
  std::string url;
  HeaderList headers;  // sent as given; never logged
  // Sent as "Authorization: Bearer <token>" only when the URL, read as it is sent, may carry it
  // (net/bearer_rule.h); otherwise nothing is sent (kRefused). A call with a token follows no
  // redirect.
  std::optional<std::string> bearer_token;
  std::string body;
  std::vector<FormPart> form;  // when not empty, the body is this multipart form instead
  // The whole exchange, from connecting to the last body byte; the client's default when unset,
  // no limit when zero.
  std::optional<std::chrono::milliseconds> timeout;
  bool follow_redirects = true;
  // Sent once at most, on a new connection. Otherwise a call may go out a second time when the
  // kept-alive connection it went out on turns out dead before any answer. Always so for methods
  // other than GET and HEAD.
  bool send_once = false;
  // Connecting (name resolution and TLS included) may take this long; the library's own limit
  // when unset.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Less than a byte a second for this long (the library's average over its last few seconds),
  // waiting for the answer or inside its body, ends the transfer (kTimeout). Counted in whole
  // seconds, at least one; no such limit when unset.
  std::optional<std::chrono::milliseconds> idle_timeout;
  // Only https, for the request and every redirect.
  bool https_only = false;
  // Extra trust anchors, a PEM file; empty: the system's.
  std::string ca_file;
  // The most body bytes taken, announced or not; a longer answer is cut off as it arrives (one
  // that announces more before any of its body), its head kept.
  std::optional<std::uint64_t> body_limit;
  // Each piece of the final answer's body as it arrives, with the announced length when there is
  // one. Sending thread.
  std::function<void(std::size_t length, std::optional<std::uint64_t> total)> on_body_piece;
  // When set, each piece of the final answer's body goes here instead of into the response, with
  // the answer's head and the announced length when there is one; false cuts the transfer off
  // (kBodyRefused). Sending thread.
  std::function<bool(const IncomingResponse& head, std::string_view piece, std::optional<std::uint64_t> total)>
      body_sink;
  // The receive buffer: fewer, larger reads for a long body; the library's own size (16 KiB) when
  // unset. The pieces handed on stay at most 16 KiB each.
  std::optional<std::size_t> receive_buffer_bytes;
  // A stop request cuts the transfer off.
  std::stop_token stop;
};

enum class TransportFailure {
  kTimeout,      // a time limit ran out
  kTooLarge,     // the body is longer than the request's limit
  kBodyRefused,  // the request's body sink refused a piece
  kRefused,      // not sent: the token may not go to this URL
  kConnect,      // anything else: bad URL, name resolution, refused connection, TLS, cut-off transfer
};

struct TransportError {
  TransportFailure kind = TransportFailure::kConnect;
  std::string text;  // the library's description, English
  // With kConnect: the name did not resolve or nothing took the connection.
  bool unreachable = false;
};

struct IncomingResponse {
  int status = 0;
  HeaderList headers;  // of the final answer, names as sent
  std::string body;    // empty when the request has a body sink
  std::optional<std::string_view> header(std::string_view name) const;
};

// What came back: an answer whose head arrived (its body possibly incomplete), or no answer.
struct HttpResult {
  std::optional<IncomingResponse> response;
  // With a response: why its body is incomplete. Without one: why no answer arrived.
  std::optional<TransportError> error;

  // An answer with its whole body.
  bool complete() const { return response.has_value() && !error.has_value(); }
};

class HttpClient {
 public:
  // A client whose requests take at most `default_timeout` each, from connecting to the last
  // byte of the body, unless a request sets a time-out of its own; zero: no limit.
  static Result<std::shared_ptr<HttpClient>> create(std::chrono::milliseconds default_timeout);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request and waits for the whole answer; never throws for transport failures. A
  // final status outside 200-599 (an interim one included) is no answer (kConnect).
  HttpResult send(const OutgoingRequest& request);

  std::chrono::milliseconds default_timeout() const { return default_timeout_; }

 private:
  struct Pool;
  HttpClient(std::chrono::milliseconds default_timeout, std::unique_ptr<Pool> pool);

  std::chrono::milliseconds default_timeout_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace qz::net
