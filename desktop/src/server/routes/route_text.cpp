/*
 * Normalises and shortens UTF-8 text by whole characters for the routes.
 */
#include "server/routes/route_text.h"

#include "common/unicode_text.h"
#include "common/utf8.h"

namespace qz::server {

namespace {

// ASCII and the basic Cyrillic block lower-case one to one; nothing else is handled here.
bool append_simple_lower(std::string& out, char32_t c) {
  // The arithmetic works on code points: "Ё" (U+0401) plus 0x50 is "ё" (U+0451), and "А" (U+0410)
  // plus 0x20 is "а" (U+0430). Letters from U+0430 on are already lower case.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return true;
  }
  if (c < 0x400 || c > 0x45F) return false;
  if (c <= 0x40F) {
    c += 0x50;
  } else if (c <= 0x42F) {
    c += 0x20;
  }
  append_utf8(out, c);
  return true;
}

}  // namespace

std::string squeeze_lower(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  // One pass suffices for ASCII and basic Cyrillic. The first other character that is not white
  // space ends it, and the work starts again from the original text with the general lower-casing.
  bool simple = true;
  for (std::size_t pos = 0; pos < text.size() && simple;) {
    const char32_t c = next_code_point(text, pos);
    if (!is_unicode_white_space(c)) simple = append_simple_lower(lowered, c);
  }
  if (simple) return lowered;
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (!is_unicode_white_space(c)) kept.append(text.substr(start, pos - start));
  }
  return unicode_lower(kept);
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Each call moves `pos` past one character, so the cut never falls inside one.
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
  return text.substr(0, pos);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace qz::server
