#pragma once
// Unicode code points, character properties and lower case over UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace qz {

// Decodes the code point at `pos` and moves `pos` past it; U+FFFD for an ill-formed sequence.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// The Unicode property White_Space.
bool is_unicode_white_space(char32_t c);

// The Unicode property Alphabetic.
bool is_unicode_alphabetic(char32_t c);

// A number in the Unicode sense: general category Nd, Nl or No.
bool is_unicode_numeric(char32_t c);

// Alphabetic or numeric.
bool is_unicode_alphanumeric(char32_t c);

// The text without Unicode white space at either end; ill-formed bytes are kept.
std::string_view trim_unicode_white_space(std::string_view text);

// Full Unicode lower case (root locale); ill-formed bytes come out as U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace qz
