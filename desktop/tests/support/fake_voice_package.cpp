/*
 * Builds a voice package locally for either the GPU or the CPU engine. The fake server is zipped,
 * hashed and unpacked by the program's own unpack_build, then two small model files are written
 * straight into the voice folder. Each item's digest is taken from the bytes made here, so
 * settings and files agree.
 */
#include "support/fake_voice_package.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/sha256.h"
#include "support/file_text.h"
#include "voice/package_unpack.h"
#include "voice/voice_log.h"
#include "voice/voice_package.h"

namespace qz::testing {

void install_fake_voice_package(voice::VoiceSettings& settings, const std::filesystem::path& scratch, bool gpu,
                                const std::filesystem::path& fake_server, voice::DigestCache& unpacked) {
  std::filesystem::create_directories(voice::voice_dir());
  const std::filesystem::path archive = scratch / (gpu ? "cuda-build.zip" : "cpu-build.zip");
  // The modes carry the file type as well: 040755 is a folder, 0100755 a regular file with its
  // execute bits set.
  write_zip(archive, {{"build/", "", 040755}, {"build/whisper-server", read_text(fake_server), 0100755},
                      {"build/README", "fake"}});
  const std::string archive_sha = sha256_hex(read_text(archive));
  auto& build = settings.items[static_cast<std::size_t>(gpu ? voice::VoiceItem::cuda_build : voice::VoiceItem::cpu_build)];
  build = {.url = "http://127.0.0.1:1/builds/" + archive.filename().string(), .sha256 = archive_sha, .size_mb = 1};
  const auto done =
      voice::unpack_build(unpacked, archive, archive_sha, voice::engine_dir(gpu), "whisper-server", 1u << 30);
  if (!done) throw std::runtime_error("unpack failed: " + done.error().message);

  const auto model = [&](voice::VoiceItem which, const std::string& name) {
    const std::string bytes = "model " + name;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next step.
    std::ofstream(voice::voice_dir() / name, std::ios::binary | std::ios::trunc) << bytes;
    settings.items[static_cast<std::size_t>(which)] = {.url = "http://127.0.0.1:1/models/" + name,
                                                       .sha256 = sha256_hex(bytes), .size_mb = 1};
  };
  model(gpu ? voice::VoiceItem::cuda_model : voice::VoiceItem::cpu_model, gpu ? "medium.bin" : "small.bin");
  model(voice::VoiceItem::silence_model, "silero.bin");
}

}  // namespace qz::testing
