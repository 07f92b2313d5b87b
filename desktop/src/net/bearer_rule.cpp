#include "net/bearer_rule.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/decimal.h"
#include "net/url_parts.h"

namespace qz::net {
namespace {

bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// 127.a.b.c written as four decimal numbers.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const auto dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    // One to three digits (the reader alone would take a sign and leading zeros without end).
    const bool octet_form = !part.empty() && part.size() <= 3 && part.front() != '+';
    if (!octet_form || !parse_unsigned_decimal(part, 255) || (parts == 0 && part != "127")) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "[::1]" || is_loopback_ipv4(host);
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

bool may_send_bearer(std::string_view url, std::string_view token) {
  if (has_control_character(token) || has_control_character(url)) return false;
  const bool https = starts_with_ascii_case(url, "https://");
  if (!https && !starts_with_ascii_case(url, "http://")) return false;
  const auto parts = parse_url(url);
  if (!parts || parts->host.empty()) return false;
  return https || is_loopback_host(parts->host);
}

}  // namespace qz::net
