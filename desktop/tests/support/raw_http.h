#pragma once
// A minimal HTTP/1.1 client over a real socket, sending exactly the bytes a test gives.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz::testing {

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;  // names compare without case
  int header_count(std::string_view name) const;
};

// One client connection to 127.0.0.1:port for requests written byte by byte, kept open until
// destroyed.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);  // throws when the connection fails
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends the bytes; false when the peer no longer takes them.
  bool send(std::string_view bytes);
  // Reads one response (Content-Length framing, or until the peer closes); `head_only` for the
  // answer to HEAD. Throws when no complete answer arrives in time.
  RawResponse read_response(std::chrono::milliseconds timeout = std::chrono::seconds(30), bool head_only = false);
  // Waits until some bytes of an answer arrived (kept for read_response); false when none did.
  bool wait_for_data(std::chrono::milliseconds timeout);
  // Reads until the peer closes, dropping the bytes; false when it is still open after `timeout`.
  bool closed_within(std::chrono::milliseconds timeout);

 private:
  // Waits for bytes; false at the end of the stream. Throws when nothing arrives in time.
  bool receive(std::chrono::steady_clock::time_point deadline);

  int fd_;
  std::string pending_;
};

// Sends the request bytes to 127.0.0.1:port and reads one response (Content-Length framing,
// or until the peer closes). A HEAD request reads no body.
RawResponse send_raw(std::uint16_t port, std::string_view request_bytes, int timeout_seconds = 30);

// A request with Host 127.0.0.1:<port>, the extra header lines ("Name: value") and a body.
RawResponse http_request(std::uint16_t port, std::string_view method, std::string_view target,
                         const std::vector<std::string>& header_lines = {}, std::string_view body = {});

// Percent-encodes every byte except ASCII letters, digits and "-._~", for query values.
std::string percent_encode(std::string_view text);

}  // namespace qz::testing
