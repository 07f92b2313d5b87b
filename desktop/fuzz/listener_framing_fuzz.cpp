// Fuzzes the local listener's framing: the input goes as it stands, from a raw client on
// 127.0.0.1, into the real listener with a few routes; the client then ends its side and reads
// all that comes back until the listener closes. The routes take the server's port as 8731
// (requests name it in Host), answer JSON bodies read strictly, bodies of a length the query
// asks for, and any status the query asks for, as a proxy passes on a service's.
//
// What comes back must be whole answers and nothing else, each with a status of 100 to 599, a
// body only where its status allows one, and no more final answers than the input holds
// requests, plus one for a request refused.
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "common/decimal.h"
#include "common/json_text.h"
#include "loopback_socket.h"
#include "server/http/local_listener.h"
#include "server/http/query.h"
#include "server/http/responses.h"
#include "state/app_state.h"

namespace {

namespace http = boost::beast::http;
using qz::server::HttpRequest;
using qz::server::HttpResponse;

constexpr std::uint16_t kNamedPort = 8731;
constexpr std::uint64_t kMostAskedBytes = 200000;

// Ends the run with what did not hold, and the bytes that show it.
void require(bool condition, std::string_view what, std::string_view bytes = "") {
  if (condition) return;
  for (const std::string_view part : {what, std::string_view("\n"), bytes, std::string_view("\n")}) {
    std::fwrite(part.data(), 1, part.size(), stderr);
  }
  __builtin_trap();
}

std::uint64_t asked_number(const HttpRequest& request, const char* name, std::uint64_t most) {
  const auto query = qz::server::parse_query(request.query());
  const auto found = query.find(name);
  const auto value = found == query.end() ? std::nullopt : qz::parse_unsigned_decimal(found->second, most);
  return value.value_or(0);
}

std::shared_ptr<qz::server::Router> fuzz_routes() {
  auto state = std::make_shared<qz::AppState>(qz::AppStateOptions{
      .law_data_dir = "/nonexistent", .app_data_dir = "/nonexistent", .device_id = "0", .port = kNamedPort});
  auto router = std::make_shared<qz::server::Router>(state);
  router->route("POST", "/json", [](qz::AppState&, const HttpRequest& request) -> qz::Result<HttpResponse> {
    const auto value = qz::parse_json_text(request.body);
    if (!value) return qz::server::bad_request("body");
    return qz::server::json_response(qz::Json{{"json", *value}});
  });
  router->route("GET", "/bytes", [](qz::AppState&, const HttpRequest& request) -> qz::Result<HttpResponse> {
    HttpResponse response;
    response.set_header("Content-Type", "text/plain");
    response.body.assign(asked_number(request, "n", kMostAskedBytes), 'b');
    return response;
  });
  router->route("GET", "/status", [](qz::AppState&, const HttpRequest& request) -> qz::Result<HttpResponse> {
    auto response = qz::server::json_response(qz::Json{{"passed", "on"}});
    response.status = static_cast<int>(asked_number(request, "code", 9999));
    return response;
  });
  router->fallback([](qz::AppState&, const HttpRequest& request) -> qz::Result<HttpResponse> {
    return qz::server::json_response(qz::Json{{"target", request.target}, {"body_size", request.body.size()}});
  });
  return router;
}

// The listener, serving until the process ends.
std::uint16_t listener_port() {
  static const std::uint16_t port = [] {
    auto bound = qz::server::LocalListener::bind(0);
    require(bound.ok(), "the listener cannot bind");
    auto* listener = bound->release();
    std::thread([listener] { (void)listener->serve(fuzz_routes()); }).detach();
    return listener->port();
  }();
  return port;
}

// Connects, sends the bytes from a thread of its own (the answers may fill the socket before the
// requests are all sent), ends the sending side and reads until the listener closes.
std::string exchange(std::uint16_t port, std::string_view bytes) {
  // The listener may be starting: its socket is bound, so the connection waits in the backlog.
  const int fd = qz::fuzz::connect_to_loopback(port);
  require(fd >= 0, "cannot connect to the listener:", std::strerror(errno));
  std::thread sender([fd, bytes] {
    qz::fuzz::send_all(fd, bytes);
    shutdown(fd, SHUT_WR);
  });
  std::string received;
  char buffer[65536];
  while (const std::size_t got = qz::fuzz::receive_some(fd, buffer, sizeof(buffer))) received.append(buffer, got);
  sender.join();
  close(fd);
  return received;
}

// How many requests the bytes hold, read as the listener's HTTP library reads them but without
// its limits: as many or more than the listener can answer.
std::size_t request_count(std::string_view bytes) {
  std::size_t count = 0;
  while (!bytes.empty()) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(std::numeric_limits<std::uint32_t>::max());
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.eager(true);
    try {
      while (!parser.is_done() && !bytes.empty()) {
        boost::beast::error_code error;
        const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
        if (error || used == 0) return count;
        bytes.remove_prefix(used);
      }
    } catch (const std::length_error&) {
      return count;  // a field longer than the library holds
    }
    if (!parser.is_done()) return count;
    ++count;
  }
  return count;
}

bool has_no_body(unsigned status) { return status < 200 || status == 204 || status == 304; }

// Reads the answers: whole ones and nothing else. A HEAD answer announces the length of a body it
// does not carry: a head followed by the next answer or by the end is taken as one (no body of
// these routes begins like an answer). Counts the final answers.
std::optional<std::size_t> final_answer_count(std::string_view bytes) {
  std::size_t finals = 0;
  while (!bytes.empty()) {
    http::response_parser<http::empty_body> head;
    head.skip(true);
    boost::beast::error_code error;
    const std::size_t used = head.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
    if (error || !head.is_header_done()) return std::nullopt;
    bytes.remove_prefix(used);
    const unsigned status = head.get().result_int();
    if (status < 100 || status > 599) return std::nullopt;
    if (status >= 200) ++finals;
    const auto length = head.content_length();
    if (has_no_body(status)) {
      if (length) return std::nullopt;
      continue;
    }
    if (!length) return std::nullopt;
    if (bytes.empty() || bytes.starts_with("HTTP/")) continue;
    if (bytes.size() < *length) return std::nullopt;
    bytes.remove_prefix(static_cast<std::size_t>(*length));
  }
  return finals;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string answers = exchange(listener_port(), input);
  const auto finals = final_answer_count(answers);
  require(finals.has_value(), "not whole answers, or a status or body out of place:", answers);
  require(*finals <= request_count(input) + 1, "more answers than requests:", answers);
  return 0;
}
