/*
 * Lower-cases text and splits it at white space for word handling. Lower-casing copies ASCII
 * directly and hands other text to ICU. Splitting decodes the UTF-8 itself and returns views into
 * the caller's text, which must outlive them; join_blank copies such views into a new string.
 */
#include "search/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qz::search {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes one code point at `i`; an ill-formed byte counts as one character that is no space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The top bits of the lead byte give the length: C3 >> 5 is 6, so two bytes. A continuation byte
  // fits no case and gives 0.
  std::size_t need = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (need == 0 || i + need > s.size()) {
    length = 1;
    return 0xFFFD;
  }
  char32_t c = need == 1 ? b : need == 2 ? (b & 0x1F) : need == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < need; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont >> 6) != 2) {
      // Skips only the lead byte, so the byte that broke the sequence is read afresh: in C3 20 the
      // blank still ends the token.
      length = 1;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    c = (c << 6) | (cont & 0x3F);
  }
  length = need;
  return c;
}

}  // namespace

std::string lower_unicode(std::string_view text) {
  bool ascii = true;
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(text);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules would turn
  // "I" into a dotless "ı".
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::vector<std::string_view> whitespace_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  bool in_token = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const char32_t c = decode_at(text, i, length);
    if (is_white_space(c)) {
      if (in_token) tokens.push_back(text.substr(start, i - start));
      in_token = false;
    } else if (!in_token) {
      start = i;
      in_token = true;
    }
    i += length;
  }
  // A token that runs to the end of the text has no white space after it to close it.
  if (in_token) tokens.push_back(text.substr(start));
  return tokens;
}

std::string join_blank(const std::vector<std::string_view>& tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out += ' ';
    out += tokens[i];
  }
  return out;
}

}  // namespace qz::search
