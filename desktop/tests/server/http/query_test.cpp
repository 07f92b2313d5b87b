/*
 * Checks how a raw query string becomes a key-value map, one table row per decoding rule.
 */
#include <gtest/gtest.h>

#include "server/http/query.h"

namespace qz::server {
namespace {

TEST(ParseQuery, DecodesFormData) {
  struct Case {
    const char* raw;
    QueryMap expected;
  } const cases[] = {
      {"", {}},
      {"q=a+b&server=x", {{"q", "a b"}, {"server", "x"}}},
      {"k=1&k=2&k=3", {{"k", "3"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"q=%D0%B9%20%2B", {{"q", "\xd0\xb9 +"}}},
      {"q=%ZZ%4", {{"q", "%ZZ%4"}}},
      {"q=%FF%D0", {{"q", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"q=\xD0%B9", {{"q", "\xd0\xb9"}}},
      {"&&a=1&", {{"a", "1"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"%71=1", {{"q", "1"}}},
  };
  // Keys are decoded too, a repeated key keeps its last value, malformed escapes stay as text, and
  // invalid UTF-8 bytes each become U+FFFD.
  for (const auto& c : cases) EXPECT_EQ(parse_query(c.raw), c.expected) << c.raw;
}

}  // namespace
}  // namespace qz::server
