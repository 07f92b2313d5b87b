#pragma once
// Whether files on disk are the ones the build pinned, checked once per voice input: a file whose
// size and modification time are unchanged since it was last hashed keeps its verdict.

#include <filesystem>
#include <string_view>

namespace qz::voice {

class VoiceInput;
struct DigestCache;

// How a look at a file's digest may read the disk.
enum class DigestLook {
  hash,       // hashes the file unless a verdict is kept
  kept_only,  // never hashes: a file without a kept verdict counts as not matching, and a voice
              // thread hashes it for the next look; for answers that must not wait for the disk
};

// True when the file exists and its SHA-256 is `sha256`.
bool file_has_digest(VoiceInput& voice, const std::filesystem::path& path, std::string_view sha256,
                     DigestLook look = DigestLook::hash);

// Records that the file as it is now has the digest (it was just written and hashed).
void remember_file_digest(DigestCache& digests, const std::filesystem::path& path, std::string_view sha256);

}  // namespace qz::voice
