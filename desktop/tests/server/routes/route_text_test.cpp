/*
 * Checks that squeeze_lower drops white space wherever it stands, U+00A0 and U+3000 included, and
 * lower-cases Cyrillic, Latin and Greek, with a closing sigma becoming ς.
 */
#include "server/routes/route_text.h"

#include <gtest/gtest.h>

namespace qz::server {
namespace {

TEST(UnicodeTextTest, SqueezeLowerRemovesWhiteSpaceAndLowerCases) {
  struct Case {
    const char* text;
    const char* squeezed;
  } const cases[] = {
      {"УК 17.6", "ук17.6"},
      {" Ук\t17.6 ч. 1\n", "ук17.6ч.1"},
      {"ЗоП\u00a01.1", "зоп1.1"},
      {"ЁЖЯ Ѐ Џ АБВ", "ёжяѐџабв"},
      {"ёжя", "ёжя"},
      {"ÀB 1", "àb1"},
      {"ΣΑΣ", "σας"},
      {"\u3000", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(squeeze_lower(c.text), c.squeezed) << c.text;
}

}  // namespace
}  // namespace qz::server
