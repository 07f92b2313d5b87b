/*
 * Computes SHA-256 piece by piece with libsodium, so a file need not be held in memory whole. The
 * constructor starts the state, update feeds it in order, and finish closes it, so nothing may be
 * fed after finish. Read failures come back as a Result, while hashing failures go to fatal_error.
 */
#include "common/sha256_stream.h"

#include <sodium.h>

#include <array>

#include "common/fatal.h"
#include "common/file_bytes.h"

namespace qz {

// libsodium's SHA-256 fails only on a broken library; a digest computed past a failure would be
// wrong silently, so a failure ends the process.
static void check(int status, std::string_view step) {
  if (status != 0) fatal_error(std::string("SHA-256 ") + std::string(step) + " failed");
}

struct Sha256Stream::State {
  crypto_hash_sha256_state sodium{};
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  // sodium_init returns 1 when the library is already initialised, so only a negative value counts
  // as failure.
  check(sodium_init() < 0 ? -1 : 0, "library start");
  check(crypto_hash_sha256_init(&state_->sodium), "start");
}

// Defined here because unique_ptr needs the complete State to delete it.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) {
  check(crypto_hash_sha256_update(&state_->sodium, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size()),
        "update");
}

std::string Sha256Stream::finish() {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  check(crypto_hash_sha256_final(&state_->sodium, digest.data()), "finish");
  // The extra byte holds the terminating zero that sodium_bin2hex writes; the returned string
  // leaves it out.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

Result<std::string> file_sha256(const std::filesystem::path& path) {
  Sha256Stream hasher;
  const auto read = read_file_in_pieces(path, [&](std::string_view piece) {
    hasher.update(piece);
    return true;
  });
  if (!read) return read.error();
  return hasher.finish();
}

}  // namespace qz
