#pragma once
// Code-point helpers of the voice text routines.

#include <cstddef>
#include <string>
#include <string_view>

namespace qz::voice {

// Decodes the code point at `pos` and moves `pos` past it; U+FFFD for a broken sequence.
char32_t next_code_point(std::string_view text, std::size_t& pos);

std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view text);

// Unicode properties White_Space and Alphabetic.
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);

// Full Unicode lower case of the whole text.
std::string lower_text(std::string_view text);

}  // namespace qz::voice
