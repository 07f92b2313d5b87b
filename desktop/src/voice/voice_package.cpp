#include "voice/voice_package.h"

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>

#include "common/player_error.h"
#include "voice/file_check.h"
#include "voice/package_download.h"
#include "voice/package_unpack.h"
#include "voice/voice_log.h"
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

// One lock per file of the voice folder, held while it is checked, downloaded or unpacked.
std::mutex& file_lock(const std::string& name) {
  static std::mutex locks_lock;
  static std::map<std::string, std::mutex> locks;
  std::lock_guard lock(locks_lock);
  return locks[name];
}

// A build unpacks to at most this many times its download's size (the real ones to about three).
constexpr std::uint64_t kUnpackedPerArchiveByte = 10;

VoiceItem build_of(bool gpu) { return gpu ? VoiceItem::cuda_build : VoiceItem::cpu_build; }
VoiceItem model_of(bool gpu) { return gpu ? VoiceItem::cuda_model : VoiceItem::cpu_model; }

Result<std::filesystem::path> fetch_model(const DownloadItem& model, const char* label, const std::stop_token& stop) {
  std::lock_guard lock(file_lock(model.file_name()));
  return download_file(model, voice_dir(), label, stop);
}

Result<std::filesystem::path> install_server(bool gpu, const std::stop_token& stop) {
  const VoiceSettings& settings = voice_settings();
  const DownloadItem& build = item(settings, build_of(gpu));
  if (!build.usable()) return download_file(build, voice_dir(), "", stop);
  std::lock_guard lock(file_lock(build.file_name()));
  const std::filesystem::path folder = engine_dir(gpu);
  if (auto server = installed_server(folder, build.sha256, settings.server_program)) return *server;

  auto archive = download_file(build, voice_dir(), "Скачиваю распознавание речи", stop);
  if (!archive) return archive.error();
  const std::uint64_t most_unpacked = std::uint64_t{build.size_mb} * 1000000 * kUnpackedPerArchiveByte;
  if (auto unpacked = unpack_build(*archive, build.sha256, folder, settings.server_program, most_unpacked); !unpacked) {
    return unpacked.error();
  }
  std::error_code ec;
  std::filesystem::remove(*archive, ec);
  auto server = installed_server(folder, build.sha256, settings.server_program);
  if (!server) return Error{"в сборке whisper.cpp нет " + settings.server_program};
  return *server;
}

bool model_present(const DownloadItem& model) {
  return model.usable() && file_has_digest(voice_dir() / model.file_name(), model.sha256);
}

Result<VoicePackagePaths> install_package_now(bool gpu, const std::stop_token& stop) {
  auto server = install_server(gpu, stop);
  if (!server) return server.error();
  const VoiceSettings& settings = voice_settings();
  auto speech = fetch_model(item(settings, model_of(gpu)), "Скачиваю модель речи", stop);
  if (!speech) return speech.error();
  auto silence = fetch_model(item(settings, VoiceItem::silence_model), "Скачиваю модель тишины", stop);
  if (!silence) return silence.error();
  return VoicePackagePaths{*server, *speech, *silence};
}

}  // namespace

bool engine_built(bool gpu) {
  const VoiceSettings& settings = voice_settings();
  return item(settings, build_of(gpu)).usable() && item(settings, model_of(gpu)).usable() &&
         item(settings, VoiceItem::silence_model).usable();
}

std::filesystem::path engine_dir(bool gpu) { return voice_dir() / (gpu ? "whisper-cuda" : "whisper-cpu"); }

Result<VoicePackagePaths> install_voice_package(bool gpu, const std::stop_token& stop) {
  // The threads that install report every failure; an exception from a library (memory, the
  // file system) is one more, never the end of the program.
  try {
    auto installed = install_package_now(gpu, stop);
    if (!installed) return Error{system_errors_for_player("voice install", installed.error().message)};
    return installed;
  } catch (const std::exception& e) {
    return Error{library_error_for_player("voice install", e.what(), "сбой установки")};
  }
}

bool voice_package_installed(bool gpu) {
  const VoiceSettings& settings = voice_settings();
  const DownloadItem& build = item(settings, build_of(gpu));
  return build.usable() && installed_server(engine_dir(gpu), build.sha256, settings.server_program) &&
         model_present(item(settings, model_of(gpu))) && model_present(item(settings, VoiceItem::silence_model));
}

}  // namespace qz::voice
