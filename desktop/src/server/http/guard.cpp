#include "server/http/guard.h"

#include <optional>
#include <string>

#include "server/http/responses.h"

namespace qz::server {
namespace {

bool is_visible_ascii(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

std::optional<std::string_view> visible_header(const HttpRequest& request, std::string_view name) {
  const auto value = request.header(name);
  if (!value || !is_visible_ascii(*value)) return std::nullopt;
  return value;
}

std::size_t header_count(const HttpRequest& request, std::string_view name) {
  std::size_t count = 0;
  for (const auto& header : request.headers) count += header_name_equals(header.first, name) ? 1 : 0;
  return count;
}

bool is_page_path(std::string_view path) {
  return path == "/" || path == "/ui" || path == "/ui/" || path.ends_with(".html");
}

// Browsers name the sender in Sec-Fetch-Site; other local programs and older browsers send
// nothing and are judged by Host and Origin alone. Another site may only send the player to a
// page as a whole window: a navigation inside one of its frames (Sec-Fetch-Dest iframe, frame,
// embed, object) would let it click through the page under its own.
bool is_sent_by_another_site(const HttpRequest& request) {
  const auto site = request.header("Sec-Fetch-Site");
  if (!site || (*site != "cross-site" && *site != "same-site")) return false;
  const bool top_level_navigation = request.header("Sec-Fetch-Mode") == "navigate" &&
                                    request.header("Sec-Fetch-Dest") == "document" && request.method == "GET";
  return !(top_level_navigation && is_page_path(request.path()));
}

}  // namespace

bool is_own_origin(std::uint16_t port, std::string_view value) {
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  std::string text(value);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = text;
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  const std::string port_text = std::to_string(port);
  return rest == "127.0.0.1:" + port_text || rest == "localhost:" + port_text;
}

Status local_server_guard(std::uint16_t port, const HttpRequest& request) {
  // A second Host or Origin would let one reader judge a value another acts on.
  if (header_count(request, "Host") > 1) return bad_request("host");
  if (header_count(request, "Origin") > 1) return bad_request("origin");
  if (!is_own_origin(port, visible_header(request, "Host").value_or(""))) return forbidden("host");
  const auto origin = visible_header(request, "Origin");
  if (origin && !is_own_origin(port, *origin)) return forbidden("origin");
  if (is_sent_by_another_site(request)) return forbidden("origin");
  return ok_status();
}

}  // namespace qz::server
