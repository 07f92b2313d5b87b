/*
 * Splits text at Unicode white space and drops tokens by the letters in them. The caller's
 * position carries the scan from one call to the next, so the filter is a loop that runs until no
 * token is left.
 */
#include "voice/word_tokens.h"

#include "common/unicode_text.h"

namespace qz::voice {
namespace {

constexpr unsigned kMaxLatinLetters = 6;

// Digits, punctuation and letters from U+0400 to U+04FF pass; a letter of another script drops the
// whole token.
bool is_kept(std::string_view token) {
  unsigned latin = 0;
  for (std::size_t pos = 0; pos < token.size();) {
    const char32_t c = next_code_point(token, pos);
    if (c >= U'a' && c <= U'z') return false;
    if (c >= U'A' && c <= U'Z') {
      // Capitals are counted over the whole token, not per run: "ABC-DEFG" has seven and is
      // dropped.
      if (++latin > kMaxLatinLetters) return false;
    } else if ((c < 0x400 || c > 0x4FF) && is_unicode_alphabetic(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string_view> next_word_token(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    std::size_t start = pos;
    // Skip white space up to the token's first character.
    while (start < text.size()) {
      std::size_t next = start;
      if (!is_unicode_white_space(next_code_point(text, next))) break;
      start = next;
    }
    std::size_t end = start;
    while (end < text.size()) {
      std::size_t next = end;
      if (is_unicode_white_space(next_code_point(text, next))) break;
      end = next;
    }
    pos = end;
    // Only white space was left.
    if (end == start) return std::nullopt;
    // The token is a view into the text, which must outlive it.
    const std::string_view token = text.substr(start, end - start);
    if (is_kept(token)) return token;
  }
  return std::nullopt;
}

std::string filter_word_tokens(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (const auto token = next_word_token(text, pos)) {
    if (!out.empty()) out.push_back(' ');
    out.append(*token);
  }
  return out;
}

}  // namespace qz::voice
