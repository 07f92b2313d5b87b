#pragma once
// Unicode-aware text helpers of the local API's routes. Inputs are valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace qz::server {

// With every Unicode white-space character removed and the rest lower-cased.
std::string squeeze_lower(std::string_view text);

// The first `count` characters (code points), or the whole text when it is shorter.
std::string_view first_chars(std::string_view text, std::size_t count);

// A control character (general category Cc: U+0000..U+001F, U+007F..U+009F).
bool is_control(char32_t c);

}  // namespace qz::server
