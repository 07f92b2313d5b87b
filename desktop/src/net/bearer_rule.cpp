#include "net/bearer_rule.h"

#include <algorithm>

#include "net/url_parts.h"

namespace qz::net {
namespace {

// 127.a.b.c written as four decimal numbers (a name such as 127.example.org is not one).
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  for (std::size_t begin = 0; begin <= host.size(); ++parts) {
    const std::size_t end = std::min(host.find('.', begin), host.size());
    const std::string_view part = host.substr(begin, end - begin);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    if (parts == 0 && part != "127") return false;
    begin = end + 1;
  }
  return parts == 4;
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "[::1]" || is_loopback_ipv4(host);
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

bool may_send_bearer(std::string_view url, std::string_view token) {
  if (std::any_of(token.begin(), token.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); })) {
    return false;
  }
  const auto parts = parse_url(url);
  if (!parts || parts->host.empty()) return false;
  return parts->scheme == "https" || (parts->scheme == "http" && is_loopback_host(parts->host));
}

}  // namespace qz::net
