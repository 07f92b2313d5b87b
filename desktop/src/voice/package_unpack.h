#pragma once
// Unpacking a speech-server build into its engine folder. The archive goes into a temporary folder
// beside it that is renamed into place only when complete, with a marker file that holds the
// archive's digest and the digest of every unpacked file; a folder without a valid marker does
// not count as installed.

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace qz::voice {

// The marker's file name inside an engine folder.
inline constexpr const char* kInstallMarker = "installed.json";

// Unpacks `archive` (whose SHA-256 is `archive_sha256`) into `engine_dir`, replacing what is there.
// Refuses the whole archive for an entry with an absolute path, a drive letter, a ".." or empty
// component, a backslash or a link. Files get mode 0644, the one named `server_program` 0755.
Status unpack_build(const std::filesystem::path& archive, const std::string& archive_sha256,
                    const std::filesystem::path& engine_dir, const std::string& server_program);

// The server program in the folder or in one of its direct subfolders (links not followed).
std::optional<std::filesystem::path> find_whisper_server(const std::filesystem::path& folder,
                                                         const std::string& server_program);

// The server of a complete unpack of that archive: the marker names the archive digest, and the
// server and every other unpacked file still have their digests. Nothing otherwise.
std::optional<std::filesystem::path> installed_server(const std::filesystem::path& engine_dir,
                                                      const std::string& archive_sha256,
                                                      const std::string& server_program);

}  // namespace qz::voice
