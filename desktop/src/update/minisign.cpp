/*
 * Parses minisign public keys and checks signature files with libsodium. Both kinds of text go
 * through file_text, which accepts plain or base64 form, and lines_of, which cuts them into lines
 * without trailing blanks. verify_minisign checks the message signature first, then the global
 * one, and returns the trusted comment only if both hold.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <optional>
#include <vector>

#include "common/base64.h"

namespace qz::update {
namespace {

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.push_back(trim_line(text.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool init_sodium() {
  // The static runs sodium_init once, even with several threads calling; it returns 1 when the
  // library was already initialised, hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The key file's text, whether given as is or in base64.
std::optional<std::string> file_text(std::string_view text) {
  // rfind with position 0 can match only at the start, so this is a prefix test.
  if (text.rfind("untrusted comment:", 0) == 0) return std::string(text);
  auto decoded = decode_base64(trim_line(text));
  if (decoded && decoded->rfind("untrusted comment:", 0) == 0) return decoded;
  return std::nullopt;
}

}  // namespace

Result<MinisignKey> parse_minisign_public_key(std::string_view text) {
  const auto file = file_text(text);
  if (!file) return Error{"public key: not a minisign key"};
  const auto lines = lines_of(*file);
  if (lines.size() < 2) return Error{"public key: not a minisign key"};
  const auto raw = decode_base64(lines[1]);
  // The 42 bytes are a 2-byte algorithm mark, an 8-byte key id and the 32-byte key.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return Error{"public key: not an Ed25519 key"};
  return MinisignKey{raw->substr(2, 8), raw->substr(10, 32)};
}

Result<std::string> verify_minisign(std::string_view message, std::string_view signature_text, const MinisignKey& key) {
  if (!init_sodium()) return Error{"signature: crypto library unavailable"};
  const auto file = file_text(signature_text);
  if (!file) return Error{"signature: not a minisign signature"};
  const auto lines = lines_of(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() < 4) return Error{"signature: incomplete"};
  const auto sig = decode_base64(lines[1]);
  // The 74 bytes are a 2-byte algorithm mark, an 8-byte key id and the 64-byte signature.
  if (!sig || sig->size() != 74) return Error{"signature: malformed"};
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  // "ED" means that the message's hash was signed, "Ed" that the message itself was.
  const bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") return Error{"signature: unknown algorithm"};
  // The id is only a label that gives a clearer error for a wrong key; the proof is the signature
  // check below.
  if (sig->compare(2, 8, key.key_id) != 0) return Error{"signature: made with another key"};
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) return Error{"signature: no trusted comment"};
  const std::string comment(lines[2].substr(kTrusted.size()));
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return Error{"signature: malformed global signature"};

  // libsodium reads 32 bytes here without a length check, so the key must have the size that
  // parse_minisign_public_key enforces.
  const auto* pk = reinterpret_cast<const unsigned char*>(key.key.data());
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int verified;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // Unkeyed BLAKE2b at its full 64 bytes; another digest length would give a different hash and
    // no match.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    verified = crypto_sign_verify_detached(signature, digest, sizeof digest, pk);
  } else {
    verified = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                           message.size(), pk);
  }
  if (verified != 0) return Error{"signature: does not match"};

  // The global signature covers the 64 signature bytes followed by the comment, so a comment taken
  // from another signature file fails here.
  std::string signed_comment(sig->substr(10, 64));
  signed_comment += comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  pk) != 0) {
    return Error{"signature: trusted comment altered"};
  }
  return comment;
}

}  // namespace qz::update
