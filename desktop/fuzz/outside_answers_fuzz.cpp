// Fuzzes what an outside service can send back through the real HTTP client: status lines,
// headers, bodies and their lengths. The first byte picks the calls' options; the rest is one
// or more answers, separated by kNextAnswer, each written as it stands by a service on
// 127.0.0.1 to one call, which then closes the connection. The calls go through one client, as
// the program's do, so each takes the transfer handle the call before it used.
//
// What the client answers must hold to its word: no more body than the limit, the body in the
// sink or in the answer but not both, and an answer called whole has all its announced bytes.
// The body is then read as the routes read a service's JSON.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/ascii.h"
#include "common/decimal.h"
#include "common/json_text.h"
#include "loopback_socket.h"
#include "net/http_client.h"

namespace {

constexpr std::string_view kNextAnswer = "\n--next answer--\n";
constexpr std::uint64_t kBodyLimit = 64;
constexpr std::size_t kRefuseAfter = 16;

// Ends the run with what did not hold.
void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

// Answers each request with the bytes set last, then closes the connection.
class FakeService {
 public:
  FakeService() : fd_(qz::fuzz::listen_on_loopback(port_)) {
    require(fd_ >= 0, "the fake service cannot listen");
    std::thread([this] { serve(); }).detach();
  }

  std::uint16_t port() const { return port_; }

  void answer_with(std::string_view bytes) {
    std::lock_guard guard(lock_);
    answer_ = bytes;
  }

 private:
  void serve() {
    for (;;) {
      const int client = qz::fuzz::accept_next(fd_);
      if (client < 0) continue;
      // The calls are GET and HEAD: the request ends with its head.
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const std::size_t got = qz::fuzz::receive_some(client, buffer, sizeof(buffer));
        if (got == 0) break;
        request.append(buffer, got);
      }
      std::string answer;
      {
        std::lock_guard guard(lock_);
        answer = answer_;
      }
      qz::fuzz::send_all(client, answer);
      shutdown(client, SHUT_WR);
      close(client);
    }
  }

  std::uint16_t port_ = 0;
  int fd_;
  std::mutex lock_;
  std::string answer_;
};

struct Options {
  bool head = false;
  bool limited = false;
  bool sink = false;
  bool sink_refuses = false;
  bool small_buffer = false;
};

std::size_t header_count(const qz::net::IncomingResponse& response, std::string_view name) {
  std::size_t count = 0;
  for (const auto& header : response.headers) count += qz::ascii_iequals(header.first, name) ? 1 : 0;
  return count;
}

void call(qz::net::HttpClient& client, const std::string& url, const Options& options) {
  std::string sunk;
  qz::net::OutgoingRequest request;
  request.method = options.head ? "HEAD" : "GET";
  request.url = url;
  request.follow_redirects = false;  // a Location could name any host
  if (options.limited) request.body_limit = kBodyLimit;
  if (options.small_buffer) request.receive_buffer_bytes = 1024;
  if (options.sink) {
    request.body_sink = [&](const qz::net::IncomingResponse&, std::string_view piece, std::optional<std::uint64_t>) {
      sunk.append(piece);
      return !options.sink_refuses || sunk.size() <= kRefuseAfter;
    };
  }
  const auto result = client.send(request);
  if (!result.response) return;
  const auto& response = *result.response;
  require(!options.sink || response.body.empty(), "a body both in the sink and in the answer");
  const std::string_view body = options.sink ? std::string_view(sunk) : std::string_view(response.body);
  if (options.limited) require(body.size() <= kBodyLimit, "more body than the limit");

  const auto length = response.header("Content-Length");
  const auto announced = length ? qz::parse_unsigned_decimal(*length) : std::nullopt;
  const bool has_body = !options.head && response.status >= 200 && response.status != 204 && response.status != 304;
  if (result.complete() && has_body && announced && header_count(response, "Content-Length") == 1 &&
      !response.header("Transfer-Encoding")) {
    require(body.size() == *announced, "an answer called whole without its announced length");
  }
  if (qz::parse_json_text(body)) require(body.find('\0') == std::string_view::npos, "a JSON text with a NUL taken");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FakeService* const service = new FakeService();  // runs until the process ends
  static const auto client = [] {
    auto created = qz::net::HttpClient::create(std::chrono::seconds(5));
    require(created.ok(), "no client");
    return *created;
  }();
  static const std::string url = "http://127.0.0.1:" + std::to_string(service->port()) + "/v1/limits";
  if (size == 0) return 0;
  const Options options{.head = (data[0] & 1) != 0,
                        .limited = (data[0] & 2) != 0,
                        .sink = (data[0] & 4) != 0,
                        .sink_refuses = (data[0] & 8) != 0,
                        .small_buffer = (data[0] & 16) != 0};
  std::string_view answers(reinterpret_cast<const char*>(data + 1), size - 1);
  for (;;) {
    const auto end = answers.find(kNextAnswer);
    service->answer_with(answers.substr(0, end));
    call(*client, url, options);
    if (end == std::string_view::npos) break;
    answers.remove_prefix(end + kNextAnswer.size());
  }
  return 0;
}
