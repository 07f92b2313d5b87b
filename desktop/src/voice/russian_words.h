#pragma once
// Russian words in a text: runs of the letters А..я, Ё and ё (either case), optionally joined
// by single hyphens to further runs, found leftmost first and as long as possible. On text that
// passed the token filter this is the pattern (?i)[а-яё]+(?:-[а-яё]+)*: the only other letters
// that fold into its class (U+1C80..U+1C86) are outside U+0400..U+04FF, so the filter drops them.

#include <cstddef>
#include <optional>
#include <string_view>

namespace qz::voice {

struct WordSpan {
  std::size_t begin = 0;  // byte offsets into the text
  std::size_t end = 0;
};

// The first Russian word that starts at or after `from`.
std::optional<WordSpan> next_russian_word(std::string_view text, std::size_t from);

}  // namespace qz::voice
