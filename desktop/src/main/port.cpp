/*
 * Reads a decimal port with an optional leading plus; other input gives the default.
 */
#include "main/port.h"

#include "common/utf8.h"

namespace qz {

std::uint16_t parse_port(std::optional<std::string_view> value) {
  if (!value || !is_valid_utf8(*value)) return kDefaultPort;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return kDefaultPort;
  std::uint32_t port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return kDefaultPort;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so the 32-bit value never exceeds 65535 * 10 + 9 before the check.
    if (port > 65535) return kDefaultPort;
  }
  return static_cast<std::uint16_t>(port);
}

}  // namespace qz
