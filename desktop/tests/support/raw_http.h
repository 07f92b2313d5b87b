#pragma once
// A minimal HTTP/1.1 client over a real socket, sending exactly the bytes a test gives.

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

// Sends the request bytes to 127.0.0.1:port and reads one response (Content-Length framing,
// or until the peer closes). A HEAD request reads no body.
RawResponse send_raw(std::uint16_t port, std::string_view request_bytes, int timeout_seconds = 30);

// A request with Host 127.0.0.1:<port>, the extra header lines ("Name: value") and a body.
RawResponse http_request(std::uint16_t port, std::string_view method, std::string_view target,
                         const std::vector<std::string>& header_lines = {}, std::string_view body = {});

// Percent-encodes every byte except ASCII letters, digits and "-._~", for query values.
std::string percent_encode(std::string_view text);

}  // namespace qz::testing
