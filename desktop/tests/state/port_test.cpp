/*
 * Checks parse_port against one table: a decimal number from 0 to 65535, with at most one leading
 * plus and with leading zeros allowed, comes back as its value, while the other inputs, an absent
 * one included, give 3031.
 */
#include <gtest/gtest.h>

#include "state/port.h"

namespace qz {
namespace {

TEST(ParsePort, FollowsThePortRule) {
  struct Case {
    std::optional<std::string_view> value;
    std::uint16_t port;
  } const cases[] = {
      {std::nullopt, 3031}, {"8080", 8080},  {"+8080", 8080},  {"08080", 8080}, {"0", 0},
      {"65535", 65535},     {"65536", 3031}, {"-1", 3031},     {"", 3031},      {" 8080", 3031},
      {"8080 ", 3031},      {"+", 3031},     {"++80", 3031},   {"abc", 3031},   {"80a", 3031},
      {"0000000000000000000008080", 8080},   {"99999999999999999999", 3031},    {"\xff", 3031},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.value), c.port) << (c.value ? *c.value : "<absent>");
}

}  // namespace
}  // namespace qz
