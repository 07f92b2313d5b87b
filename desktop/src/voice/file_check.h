#pragma once
// Whether files on disk are the ones the build pinned, checked once per process: a file whose
// size and modification time are unchanged since it last matched is not read again.

#include <filesystem>
#include <string_view>

namespace qz::voice {

// True when the file exists and its SHA-256 is `sha256`.
bool file_has_digest(const std::filesystem::path& path, std::string_view sha256);

// Records that the file as it is now has the digest (it was just written and hashed).
void remember_file_digest(const std::filesystem::path& path, std::string_view sha256);

}  // namespace qz::voice
