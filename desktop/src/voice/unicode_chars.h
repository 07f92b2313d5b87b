#pragma once
// Code-point strings of the voice text routines.

#include <string>
#include <string_view>

namespace qz::voice {

std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view text);

}  // namespace qz::voice
