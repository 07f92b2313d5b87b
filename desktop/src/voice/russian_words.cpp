#include "voice/russian_words.h"

#include "common/unicode_text.h"

namespace qz::voice {
namespace {

bool is_russian_letter(char32_t c) { return (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё'; }

// The end of the run of Russian letters starting at `pos` (`pos` itself when there is none).
std::size_t letters_end(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_russian_letter(next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

}  // namespace

std::optional<WordSpan> next_russian_word(std::string_view text, std::size_t from) {
  for (std::size_t pos = from; pos < text.size();) {
    const std::size_t start = pos;
    if (!is_russian_letter(next_code_point(text, pos))) continue;
    std::size_t end = letters_end(text, pos);
    while (end < text.size() && text[end] == '-') {
      const std::size_t after = letters_end(text, end + 1);
      if (after == end + 1) break;
      end = after;
    }
    return WordSpan{start, end};
  }
  return std::nullopt;
}

}  // namespace qz::voice
