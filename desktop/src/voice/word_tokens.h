#pragma once
// The token filter applied to every recognised text: pieces between Unicode white space, minus
// tokens of other scripts, lowercase Latin words and Latin runs longer than an abbreviation.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qz::voice {

// The next kept token of `text` at or after `pos`, with `pos` moved past it; nothing at the end.
std::optional<std::string_view> next_word_token(std::string_view text, std::size_t& pos);

// The kept tokens joined by one blank each.
std::string filter_word_tokens(std::string_view text);

}  // namespace qz::voice
