#pragma once
// Unicode helpers of the word routines: full lower-casing and splitting at white space.

#include <string>
#include <string_view>
#include <vector>

namespace qz::search {

// Unicode lower case of the whole text (final sigma included); ё stays ё.
std::string lower_unicode(std::string_view text);

// The non-empty pieces between runs of Unicode White_Space characters.
std::vector<std::string_view> whitespace_tokens(std::string_view text);

// The tokens joined by one blank each.
std::string join_blank(const std::vector<std::string_view>& tokens);

}  // namespace qz::search
