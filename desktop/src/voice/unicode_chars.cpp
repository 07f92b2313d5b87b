/*
 * Converts text between UTF-8 and code points, so that other code can index and cut it by
 * character.
 */
#include "voice/unicode_chars.h"

#include "common/unicode_text.h"
#include "common/utf8.h"

namespace qz::voice {

std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is enough.
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(next_code_point(utf8, pos));
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  // Two bytes fit a Cyrillic letter; longer characters just make the string grow.
  out.reserve(text.size() * 2);
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

}  // namespace qz::voice
