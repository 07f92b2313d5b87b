/*
 * Checks lossy UTF-8 repair and the validity test against one table, so the two must agree on what
 * is ill-formed.
 */
#include <gtest/gtest.h>

#include "common/utf8.h"

namespace qz {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedPart) {
  // U+FFFD. A cut-off sequence (E2 82) gives one, while a surrogate (ED A0 80) gives one per byte.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
    bool valid;
  } const cases[] = {
      {"ascii", "ascii", true},
      {"\xD0\xB9\xF0\x9F\x98\x80", "\xD0\xB9\xF0\x9F\x98\x80", true},
      {"\xff", r, false},
      {"a\xC0\xAF", "a" + r + r, false},
      {"\xE2\x82", r, false},
      {"\xE2\x82x", r + "x", false},
      {"\xED\xA0\x80", r + r + r, false},
      {"\xF4\x90\x80\x80", r + r + r + r, false},
      {"\xF0\x9F\x98", r, false},
      {"\x80\x80", r + r, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid);
  }
}

}  // namespace
}  // namespace qz
