#pragma once
// Voice packages made by the test instead of downloaded: the fake speech server in a zip archive
// unpacked into the engine's folder and small model files, all pinned in the voice settings.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "voice/voice_settings.h"

namespace qz::testing {

struct ZipEntry {
  std::string name;
  std::string bytes;
  std::uint32_t unix_mode = 0100644;  // file type and permission bits as stored in the archive
};

// Writes a zip archive with the entries in order, names stored exactly as given.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// Installs the engine's package under the voice folder of QZ_APP_ROOT (the archive is written to
// `scratch`) and pins its items in `settings`; the caller puts the settings in force.
void install_fake_voice_package(voice::VoiceSettings& settings, const std::filesystem::path& scratch, bool gpu,
                                const std::filesystem::path& fake_server);

}  // namespace qz::testing
