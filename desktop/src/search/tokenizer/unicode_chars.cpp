/*
 * Classifies single code points through ICU and wraps the shared UTF-8 helpers. Some tests read
 * the category straight from the linked ICU tables; those with the v8 suffix go through
 * category_v8, which hides characters newer than Unicode 8. No state is kept between calls.
 */
#include "search/tokenizer/unicode_chars.h"

#include <unicode/uchar.h>

namespace qz::search {

char32_t decode_utf8_at(std::string_view text, std::size_t pos, std::size_t& len) {
  std::size_t next = pos;
  const char32_t c = next_code_point(text, next);
  len = next - pos;
  return c;
}

std::string utf8_of(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  // Counts the bytes that do not have the continuation form 10xxxxxx: "é" is C3 A9 and counts
  // once.
  for (unsigned char b : text) n += (b & 0xC0) != 0x80;
  return n;
}

namespace {

UChar32 u(char32_t c) { return static_cast<UChar32>(c); }

// General category as of Unicode 8.0.
std::int8_t category_v8(char32_t c) {
  UVersionInfo age;
  u_charAge(u(c), age);
  // age[0] is the major version that introduced the character, so one from 9.0 falls into none of
  // the v8 classes.
  if (age[0] > 8) return U_UNASSIGNED;
  return u_charType(u(c));
}

}  // namespace

bool is_decimal_digit(char32_t c) { return u_charType(u(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool is_mark(char32_t c) {
  const auto t = u_charType(u(c));
  return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || t == U_ENCLOSING_MARK;
}

bool is_word_char(char32_t c) {
  return is_unicode_alphabetic(c) || is_mark(c) || is_decimal_digit(c) ||
         u_charType(u(c)) == U_CONNECTOR_PUNCTUATION || u_hasBinaryProperty(u(c), UCHAR_JOIN_CONTROL);
}

bool is_other_v8(char32_t c) {
  const auto t = category_v8(c);
  return t == U_CONTROL_CHAR || t == U_FORMAT_CHAR || t == U_PRIVATE_USE_CHAR || t == U_SURROGATE;
}

bool is_punctuation_v8(char32_t c) {
  switch (category_v8(c)) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

bool is_nonspacing_mark_v8(char32_t c) { return category_v8(c) == U_NON_SPACING_MARK; }

void append_lowercase(std::string& out, char32_t c) {
  // u_tolower maps one code point to one, so it cannot yield "i" followed by U+0307 (bytes CC 87).
  if (c == 0x130) {
    out += "i\xCC\x87";
    return;
  }
  append_utf8(out, static_cast<char32_t>(u_tolower(u(c))));
}

}  // namespace qz::search
