#pragma once
#include <string>
#include <string_view>

namespace qz {

bool is_valid_utf8(std::string_view bytes);

// Replaces every maximal ill-formed subsequence with U+FFFD, as lossy UTF-8 decoders do.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 bytes of one code point.
void append_utf8(std::string& out, char32_t c);

// Text of an operating-system error: its message, then " (os error N)".
std::string os_error_text(int code);

}  // namespace qz
