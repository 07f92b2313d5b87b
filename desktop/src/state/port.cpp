/*
 * Turns optional text into a port number, with a fallback for what does not parse.
 */
#include "state/port.h"

#include "common/decimal.h"
#include "common/utf8.h"

namespace qz {

std::uint16_t parse_port(std::optional<std::string_view> value, std::uint16_t fallback) {
  if (!value || !is_valid_utf8(*value)) return fallback;
  const auto port = parse_unsigned_decimal(*value, 65535);
  // A parsed 0 counts as a value, since the test is on the optional.
  return port ? static_cast<std::uint16_t>(*port) : fallback;
}

}  // namespace qz
