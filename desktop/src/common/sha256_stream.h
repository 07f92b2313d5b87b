#pragma once
// SHA-256 over data that arrives in pieces, and over a file read in pieces.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qz {

class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  // Lower-case hexadecimal digest of everything fed so far (64 characters); ends the stream.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The file's digest as lower-case hexadecimal, read in 64 KiB pieces; the error is the system's
// message with its code.
Result<std::string> file_sha256(const std::filesystem::path& path);

}  // namespace qz
