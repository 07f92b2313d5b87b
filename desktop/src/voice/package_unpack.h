#pragma once
// Unpacking a speech-server build into its engine folder. The archive goes into a temporary folder
// beside it that is renamed into place only when complete; a marker file beside the engine folder
// holds the archive's digest and the digest of every unpacked file, and a folder without a valid
// marker does not count as installed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "voice/file_check.h"

namespace qz::voice {

class VoiceInput;
struct DigestCache;

// The marker of an engine folder: beside it, so that no archive entry can take its name.
std::filesystem::path install_marker(const std::filesystem::path& engine_dir);

// Unpacks the zip archive `archive` (whose SHA-256 is `archive_sha256`) into `engine_dir`,
// replacing what is there. Refuses the whole archive for an entry whose name is not UTF-8, has an
// absolute path, a drive letter, a ".." or empty component or a backslash, for a link or another
// special entry, and once the unpacked bytes pass `max_unpacked_bytes`. Files get mode 0644, the
// one named `server_program` 0755.
Status unpack_build(DigestCache& digests, const std::filesystem::path& archive, const std::string& archive_sha256,
                    const std::filesystem::path& engine_dir, const std::string& server_program,
                    std::uint64_t max_unpacked_bytes);

// The server program in the folder or in one of its direct subfolders (links not followed).
std::optional<std::filesystem::path> find_whisper_server(const std::filesystem::path& folder,
                                                         const std::string& server_program);

// The server of a complete unpack of that archive: the marker names the archive digest, and the
// server and every other unpacked file still have their digests. Nothing otherwise.
std::optional<std::filesystem::path> installed_server(VoiceInput& voice, const std::filesystem::path& engine_dir,
                                                      const std::string& archive_sha256,
                                                      const std::string& server_program,
                                                      DigestLook look = DigestLook::hash);

}  // namespace qz::voice
