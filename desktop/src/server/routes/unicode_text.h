#pragma once
// Unicode-aware text helpers of the local API's routes. Inputs are valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace qz::server {

// Without Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode_space(std::string_view text);

// With every Unicode white-space character removed and the rest lower-cased.
std::string squeeze_lower(std::string_view text);

// The first `count` characters (code points), or the whole text when it is shorter.
std::string_view first_chars(std::string_view text, std::size_t count);

// A letter or a number in the Unicode sense: the Alphabetic property or a number category
// (Nd, Nl, No).
bool is_alphanumeric(char32_t c);

// A control character (general category Cc: U+0000..U+001F, U+007F..U+009F).
bool is_control(char32_t c);

// Decodes the code point at `pos` and moves `pos` past it; U+FFFD for a broken sequence.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace qz::server
