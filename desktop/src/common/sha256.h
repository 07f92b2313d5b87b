#pragma once
#include <string>
#include <string_view>

namespace qz {

// Lowercase hexadecimal SHA-256 digest of the bytes (64 characters).
std::string sha256_hex(std::string_view bytes);

}  // namespace qz
