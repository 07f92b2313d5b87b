// Fuzzes the request query parser and the host and origin guard: the input's lines are the
// target, then header lines "Name: value".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/http/guard.h"
#include "server/http/query.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qz::server::HttpRequest request;
  request.method = "GET";
  const auto first = text.find('\n');
  request.target = std::string(text.substr(0, first));
  text = first == std::string_view::npos ? std::string_view() : text.substr(first + 1);
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  (void)qz::server::parse_query(request.query());
  (void)qz::server::local_server_guard(8731, request);
  for (const auto& [name, value] : request.headers) (void)qz::server::is_own_origin(8731, value);
  return 0;
}
