#pragma once
// Whether files on disk are the ones the build pinned, checked once per process: a file whose
// size and modification time are unchanged since it was last hashed keeps its verdict.

#include <filesystem>
#include <string_view>

namespace qz::voice {

// True when the file exists and its SHA-256 is `sha256`. Hashes the file unless it keeps a
// verdict, except on a thread inside KeptDigestsOnly.
bool file_has_digest(const std::filesystem::path& path, std::string_view sha256);

// Records that the file as it is now has the digest (it was just written and hashed).
void remember_file_digest(const std::filesystem::path& path, std::string_view sha256);

// While one lives, file_has_digest on its thread never hashes: a file without a kept verdict
// counts as not matching, and a voice thread hashes it for the next look. For answers that must
// not wait for the disk (the voice status route).
class KeptDigestsOnly {
 public:
  KeptDigestsOnly();
  ~KeptDigestsOnly();
  KeptDigestsOnly(const KeptDigestsOnly&) = delete;
  KeptDigestsOnly& operator=(const KeptDigestsOnly&) = delete;

 private:
  bool outer_;
};

}  // namespace qz::voice
