#pragma once
// The local server's own request and response records; the HTTP library stays behind them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz::server {

class FileBody;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

bool header_name_equals(std::string_view a, std::string_view b);

struct HttpRequest {
  std::string method;
  std::string target;  // the request target exactly as received
  HeaderList headers;  // in the order received
  std::string body;

  // The path part of the target, not decoded.
  std::string_view path() const;
  // The query part of the target after "?", not decoded; empty when there is none.
  std::string_view query() const;
  // The first header of that name (names compare without case).
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  HeaderList headers;
  std::string body;
  // When set, the body is this text, shared with other answers and sent without a copy; `body`
  // is then empty.
  std::shared_ptr<const std::string> shared_body;
  // When set, the body is this file, sent as it is read; `body` is then empty.
  std::shared_ptr<FileBody> file;

  // The length of the body in bytes, whichever form it has.
  std::uint64_t body_size() const;
  // The body held in memory, shared or not; empty for a file.
  std::string_view body_text() const;

  // Replaces every header of that name with one of this value.
  void set_header(std::string_view name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;
};

}  // namespace qz::server
