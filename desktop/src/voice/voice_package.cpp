/*
 * Installs and checks an engine's voice package. An install goes through the server build, the
 * speech model and the silence model in that order, and the first failure ends it. Each usable
 * build and each model is handled under a lock of its own, kept in the voice state by file name,
 * so two installers never work on the same file at once. The check takes none of these locks and
 * downloads nothing; it only compares what is on disk with the digests in the settings.
 */
#include "voice/voice_package.h"

#include <cstdint>
#include <exception>
#include <mutex>

#include "common/player_error.h"
#include "voice/file_check.h"
#include "voice/package_download.h"
#include "voice/package_unpack.h"
#include "voice/voice_input.h"
#include "voice/voice_log.h"
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

// The lock of one file of the voice folder, held while it is checked, downloaded or unpacked.
std::mutex& file_lock(VoiceInput& voice, const std::string& name) {
  // The guard covers only the map lookup. The mutex returned outlives it, because a std::map does
  // not move its entries when others are added; erasing an entry would break a caller that holds
  // its reference.
  PackageFileLocks& locks = voice.state().package_files;
  std::lock_guard lock(locks.lock);
  return locks.files[name];
}

// A build unpacks to at most this many times its download's size (the real ones to about three).
constexpr std::uint64_t kUnpackedPerArchiveByte = 10;

VoiceItem build_of(bool gpu) { return gpu ? VoiceItem::cuda_build : VoiceItem::cpu_build; }
VoiceItem model_of(bool gpu) { return gpu ? VoiceItem::cuda_model : VoiceItem::cpu_model; }

Result<std::filesystem::path> fetch_model(VoiceInput& voice, const DownloadItem& model, const char* label,
                                          const std::stop_token& stop) {
  // Both engines use the same silence model, so a CPU and a CUDA install running together take
  // turns here.
  std::lock_guard lock(file_lock(voice, model.file_name()));
  return download_file(voice, model, voice_dir(), label, stop);
}

Result<std::filesystem::path> install_server(VoiceInput& voice, bool gpu, const std::stop_token& stop) {
  const VoiceSettings& settings = voice.settings();
  const DownloadItem& build = item(settings, build_of(gpu));
  // Without a file name and a digest there is nothing to lock or compare, so the answer of
  // download_file is passed on.
  if (!build.usable()) return download_file(voice, build, voice_dir(), "", stop);
  std::lock_guard lock(file_lock(voice, build.file_name()));
  const std::filesystem::path folder = engine_dir(gpu);
  // Looked up under the lock: an installer that waited for another one finds the finished server
  // here and skips the download.
  if (auto server = installed_server(voice, folder, build.sha256, settings.server_program)) return *server;

  auto archive = download_file(voice, build, voice_dir(), "Скачиваю распознавание речи", stop);
  if (!archive) return archive.error();
  // Widened to 64 bits before multiplying, since megabytes times 1000000 can pass 32 bits. A
  // size_mb of 20 allows 20 * 1000000 * 10 = 200000000 bytes.
  const std::uint64_t most_unpacked = std::uint64_t{build.size_mb} * 1000000 * kUnpackedPerArchiveByte;
  if (auto unpacked =
          unpack_build(voice.state().digests, *archive, build.sha256, folder, settings.server_program, most_unpacked);
      !unpacked) {
    return unpacked.error();
  }
  std::error_code ec;
  // The server is already unpacked, so a failure to delete the archive is ignored.
  std::filesystem::remove(*archive, ec);
  auto server = installed_server(voice, folder, build.sha256, settings.server_program);
  if (!server) return Error{"в сборке whisper.cpp нет " + settings.server_program};
  return *server;
}

bool model_present(VoiceInput& voice, const DownloadItem& model, DigestLook look) {
  // The usable test comes first: with an empty file name the path would be the voice folder
  // itself.
  return model.usable() && file_has_digest(voice, voice_dir() / model.file_name(), model.sha256, look);
}

Result<VoicePackagePaths> install_package_now(VoiceInput& voice, bool gpu, const std::stop_token& stop) {
  auto server = install_server(voice, gpu, stop);
  if (!server) return server.error();
  const VoiceSettings& settings = voice.settings();
  auto speech = fetch_model(voice, item(settings, model_of(gpu)), "Скачиваю модель речи", stop);
  if (!speech) return speech.error();
  auto silence = fetch_model(voice, item(settings, VoiceItem::silence_model), "Скачиваю модель тишины", stop);
  if (!silence) return silence.error();
  return VoicePackagePaths{*server, *speech, *silence};
}

}  // namespace

// Reads the settings only, never the disk.
bool engine_built(VoiceInput& voice, bool gpu) {
  const VoiceSettings& settings = voice.settings();
  return item(settings, build_of(gpu)).usable() && item(settings, model_of(gpu)).usable() &&
         item(settings, VoiceItem::silence_model).usable();
}

std::filesystem::path engine_dir(bool gpu) { return voice_dir() / (gpu ? "whisper-cuda" : "whisper-cpu"); }

Result<VoicePackagePaths> install_voice_package(VoiceInput& voice, bool gpu, const std::stop_token& stop) {
  // The threads that install report every failure; an exception from a library (memory, the
  // file system) is one more, never the end of the program.
  try {
    auto installed = install_package_now(voice, gpu, stop);
    if (!installed) return Error{system_errors_for_player("voice install", installed.error().message)};
    return installed;
  } catch (const std::exception& e) {
    return Error{library_error_for_player("voice install", e.what(), "сбой установки")};
  }
}

bool voice_package_installed(VoiceInput& voice, bool gpu, DigestLook look) {
  const VoiceSettings& settings = voice.settings();
  const DownloadItem& build = item(settings, build_of(gpu));
  // The checks stop at the first one that fails, so a missing server spares the look at the
  // models.
  return build.usable() && installed_server(voice, engine_dir(gpu), build.sha256, settings.server_program, look) &&
         model_present(voice, item(settings, model_of(gpu)), look) &&
         model_present(voice, item(settings, VoiceItem::silence_model), look);
}

}  // namespace qz::voice
