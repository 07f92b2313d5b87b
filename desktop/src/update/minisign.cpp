#include "update/minisign.h"

#include <sodium.h>

#include <fstream>
#include <optional>
#include <vector>

#include "common/base64.h"
#include "common/file_bytes.h"

namespace qz::update {
namespace {

constexpr std::size_t kReadPieceBytes = 64 * 1024;

// BLAKE2b-512, the hash the pre-hashed form signs.
class MinisignHash {
 public:
  MinisignHash() { crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX); }
  void update(std::string_view bytes) {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  std::string finish() {
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash_final(&state_, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
    return digest;
  }

 private:
  crypto_generichash_state state_;
};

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
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The key file's text, whether given as is or in base64.
std::optional<std::string> file_text(std::string_view text) {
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
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return Error{"public key: not an Ed25519 key"};
  return MinisignKey{raw->substr(2, 8), raw->substr(10, 32)};
}

namespace {

// A signature file read: the algorithm, the signature of the file, the trusted comment and the
// global signature that binds it.
struct Signature {
  bool prehashed = false;
  std::string signature;  // 64 bytes
  std::string comment;
  std::string global;  // 64 bytes
};

Result<Signature> read_signature(std::string_view signature_text, const MinisignKey& key) {
  if (!init_sodium()) return Error{"signature: crypto library unavailable"};
  const auto file = file_text(signature_text);
  if (!file) return Error{"signature: not a minisign signature"};
  const auto lines = lines_of(*file);
  if (lines.size() < 4) return Error{"signature: incomplete"};
  const auto sig = decode_base64(lines[1]);
  if (!sig || sig->size() != 74) return Error{"signature: malformed"};
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  const bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") return Error{"signature: unknown algorithm"};
  if (sig->compare(2, 8, key.key_id) != 0) return Error{"signature: made with another key"};
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) return Error{"signature: no trusted comment"};
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return Error{"signature: malformed global signature"};
  return Signature{prehashed, sig->substr(10, 64), std::string(lines[2].substr(kTrusted.size())), *global};
}

bool signs(std::string_view signature, std::string_view message, const MinisignKey& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(key.key.data())) == 0;
}

// With the file's own signature verified: the trusted comment, when the global signature holds.
Result<std::string> checked_comment(const Signature& sig, const MinisignKey& key) {
  if (!signs(sig.global, sig.signature + sig.comment, key)) return Error{"signature: trusted comment altered"};
  return sig.comment;
}

}  // namespace

Result<std::string> verify_minisign(const std::filesystem::path& path, std::string_view signature_text,
                                         const MinisignKey& key) {
  const auto sig = read_signature(signature_text, key);
  if (!sig) return sig.error();
  bool verified = false;
  if (sig->prehashed) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{"signature: the package cannot be read"};
    MinisignHash hash;
    std::vector<char> piece(kReadPieceBytes);
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
      hash.update(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
    }
    if (!in.eof()) return Error{"signature: the package cannot be read"};
    verified = signs(sig->signature, hash.finish(), key);
  } else {
    // The older form signs the file itself: it is read whole.
    const auto message = read_file_bytes(path);
    if (!message) return Error{"signature: the package cannot be read"};
    verified = signs(sig->signature, *message, key);
  }
  if (!verified) return Error{"signature: does not match"};
  return checked_comment(*sig, key);
}

}  // namespace qz::update
