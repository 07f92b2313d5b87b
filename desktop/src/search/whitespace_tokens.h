#pragma once
// Splitting at Unicode white space, for the word routines.

#include <string>
#include <string_view>
#include <vector>

namespace qz::search {

// The non-empty pieces between runs of Unicode White_Space characters.
std::vector<std::string_view> whitespace_tokens(std::string_view text);

// The tokens joined by one blank each.
std::string join_blank(const std::vector<std::string_view>& tokens);

}  // namespace qz::search
