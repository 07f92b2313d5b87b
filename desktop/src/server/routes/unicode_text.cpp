/*
 * Walks UTF-8 text one code point at a time with ICU to trim, cut, squeeze and classify it. The
 * text functions go through next_code_point, which advances a byte position the caller owns, while
 * the character tests take the decoded value. trim_unicode_space and first_chars return views into
 * the caller's text, which must outlive them; squeeze_lower builds a new string.
 */
#include "server/routes/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "search/unicode_text.h"

namespace qz::server {

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  // U8_NEXT needs pos below text.size() on entry. It sets c negative for an ill-formed sequence
  // and still moves forward, so the loops here end.
  UChar32 c = 0;
  int32_t i = static_cast<int32_t>(pos);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  pos = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!u_isUWhiteSpace(static_cast<UChar32>(next_code_point(text, next)))) break;
    begin = next;
  }
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    // Moves end only past a character that is not white space, so inner spaces stay: for " a b "
    // begin is 1 and end stops at 4.
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) end = pos;
  }
  return text.substr(begin, end - begin);
}

namespace {

// ASCII and the basic Cyrillic block lower-case one to one; nothing else is handled here.
bool append_simple_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return true;
  }
  if (c < 0x400 || c > 0x45F) return false;
  if (c <= 0x40F) {
    // U+0400..U+040F lie 0x50 below their lower-case forms, U+0410..U+042F 0x20 below: U+0401
    // becomes U+0451 and U+0410 becomes U+0430.
    c += 0x50;
  } else if (c <= 0x42F) {
    c += 0x20;
  }
  out.push_back(static_cast<char>(0xC0 | (c >> 6)));
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  return true;
}

}  // namespace

std::string squeeze_lower(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  bool simple = true;
  for (std::size_t pos = 0; pos < text.size() && simple;) {
    const char32_t c = next_code_point(text, pos);
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) simple = append_simple_lower(lowered, c);
  }
  if (simple) return lowered;
  // One character outside the simple ranges drops the fast result; the original bytes without
  // white space then go to lower_unicode as a whole.
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) kept.append(text.substr(start, pos - start));
  }
  return search::lower_unicode(kept);
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
  return text.substr(0, pos);
}

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(cp);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace qz::server
