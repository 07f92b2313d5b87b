#pragma once
// Base64 text (the standard alphabet, padded) to bytes.

#include <optional>
#include <string>
#include <string_view>

namespace qz {

// The decoded bytes; nothing when the text is not base64 as a whole.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace qz
