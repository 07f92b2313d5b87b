#pragma once
// Voice packages made by the test instead of downloaded: the fake speech server in a zip archive
// unpacked into the engine's folder and small model files, all pinned in the voice settings.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/zip_writer.h"
#include "voice/voice_settings.h"
#include "voice/voice_state.h"

namespace qz::testing {

// Installs the engine's package under the voice folder of QZ_APP_ROOT (the archive is written to
// `scratch`) and pins its items in `settings`; the caller builds its voice input from them. The
// digests of the unpacked files go to `unpacked`, as an unpack by the program keeps them.
void install_fake_voice_package(voice::VoiceSettings& settings, const std::filesystem::path& scratch, bool gpu,
                                const std::filesystem::path& fake_server, voice::DigestCache& unpacked);

}  // namespace qz::testing
