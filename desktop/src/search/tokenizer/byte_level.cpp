/*
 * Spells each byte of a text as one character from a table built on first use.
 */
#include "search/tokenizer/byte_level.h"

#include <array>
#include <string>

#include "search/tokenizer/unicode_chars.h"

namespace qz::search {
namespace {

std::array<std::string, 256> make_table() {
  std::array<std::string, 256> table;
  char32_t next = 256;
  for (int b = 0; b < 256; ++b) {
    const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
    // Bytes outside the listed ranges take code points from 256 upwards in order: byte 0 gives 256
    // and byte 32 gives 288.
    table[static_cast<std::size_t>(b)] = utf8_of(printable ? static_cast<char32_t>(b) : next++);
  }
  return table;
}

}  // namespace

void byte_level_encode(NormalizedString& s) {
  static const std::array<std::string, 256> table = make_table();
  NormalizedBuilder b(s);
  for (std::size_t i = 0; i < s.text.size(); ++i) {
    // The new character inherits its byte's origin.
    b.append(table[static_cast<unsigned char>(s.text[i])], s.origin[i]);
  }
  s = std::move(b).finish();
}

}  // namespace qz::search
