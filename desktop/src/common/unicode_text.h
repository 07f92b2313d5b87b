#pragma once
// Unicode white space and lower case over UTF-8 text.

#include <string>
#include <string_view>

namespace qz {

// The Unicode property White_Space.
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at either end; ill-formed bytes are kept.
std::string_view trim_unicode_white_space(std::string_view text);

// Full Unicode lower case (root locale); ill-formed bytes come out as U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace qz
