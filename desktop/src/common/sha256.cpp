/*
 * Hashes a buffer already in memory through a single Sha256Stream.
 */
#include "common/sha256.h"

#include "common/sha256_stream.h"

namespace qz {

std::string sha256_hex(std::string_view bytes) {
  Sha256Stream hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace qz
