#pragma once
// Minisign signatures: Ed25519 over the file or over its BLAKE2b-512 hash, plus the global
// signature that binds the trusted comment.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qz::update {

struct MinisignKey {
  std::string key_id;  // 8 bytes
  std::string key;     // 32 bytes
};

// A public key as the key file's text, or that text in base64 (as the settings hold it).
Result<MinisignKey> parse_minisign_public_key(std::string_view text);

// Checks `message` against a signature file's text (or its base64 form) with the key.
// On success answers the trusted comment.
Result<std::string> verify_minisign(std::string_view message, std::string_view signature_text, const MinisignKey& key);

}  // namespace qz::update
