/*
 * Builds the text that precedes a body on the connection. The handler's headers are filtered
 * first, then the lines that frame the message are added from the response itself, so the two
 * cannot contradict each other.
 */
#include "server/http/response_head.h"

#include <boost/beast/http/status.hpp>

namespace qz::server {
namespace {

// A line break inside a name or value would let it begin a header of its own or end the block
// early.
bool fits_on_its_line(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

// These are dropped from the handler's list because response_head writes its own length and
// connection lines.
bool is_framing_header(std::string_view name) {
  return header_name_equals(name, "Content-Length") || header_name_equals(name, "Transfer-Encoding") ||
         header_name_equals(name, "Connection");
}

}  // namespace

bool status_has_body(int status) { return status >= 200 && status != 204 && status != 304; }

std::string response_head(const HttpResponse& response, bool keep_alive) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(response.status));
  head.append(reason.data(), reason.size());
  head += "\r\n";
  bool has_type = false;
  for (const auto& [name, value] : response.headers) {
    if (name.empty() || !fits_on_its_line(name) || name.find(':') != std::string::npos || !fits_on_its_line(value) ||
        is_framing_header(name)) {
      continue;
    }
    has_type = has_type || header_name_equals(name, "Content-Type");
    head += name + ": " + value + "\r\n";
  }
  if (status_has_body(response.status)) {
    if (!has_type && response.body_size() > 0) head += "Content-Type: application/octet-stream\r\n";
    head += "Content-Length: " + std::to_string(response.body_size()) + "\r\n";
  }
  // The second line break is the empty line that ends the header block.
  head += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return head;
}

}  // namespace qz::server
