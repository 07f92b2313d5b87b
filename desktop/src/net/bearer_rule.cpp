#include "net/bearer_rule.h"

#include <algorithm>

#include "common/decimal.h"

namespace qz::net {
namespace {

// 127.a.b.c written as four decimal numbers without leading zeros. The library keeps a host
// such as 127.0.08.31 (08 is no octal number) as a name for the resolver, which may answer
// anything.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const auto dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    // One to three digits, the first not a zero unless it is the only one (the reader alone would
    // take a sign and leading zeros).
    const bool octet_form = !part.empty() && part.size() <= 3 && part.front() != '+' &&
                            (part.front() != '0' || part.size() == 1);
    if (!octet_form || !parse_unsigned_decimal(part, 255) || (parts == 0 && part != "127")) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool is_loopback_host(const LibraryUrl& url) {
  // Judged as written too: a spelling the library rewrites is not taken on trust.
  if (!url.host_as_written()) return false;
  const std::string& host = url.host();
  return host == "localhost" || host == "[::1]" || is_loopback_ipv4(host);
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

bool may_send_bearer(const LibraryUrl& url, std::string_view token) {
  if (has_control_character(token) || url.has_user_info()) return false;
  if (url.scheme() == "https") return true;
  return url.scheme() == "http" && is_loopback_host(url);
}

}  // namespace qz::net
