#include "voice/engine_choice.h"

#include <atomic>
#include <string>

#include "common/ascii.h"
#include "common/file_bytes.h"
#include "platform/gpu_probe.h"
#include "voice/voice_log.h"
#include "voice/voice_package.h"
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

std::atomic<bool> cpu_engine_only{false};

std::string trimmed_engine_word() {
  const auto text = read_file_bytes(engine_file());
  return text ? std::string(ascii_trim(*text)) : std::string();
}

}  // namespace

std::filesystem::path engine_file() { return voice_dir() / "engine"; }

bool voice_engine_is_cuda() {
  if (cpu_engine_only.load()) return false;
  if (!cuda_driver_present()) return false;
  const std::string word = trimmed_engine_word();
  if (word == "cpu") return false;
  if (word == "cuda") return true;
  return voice_package_installed(true);
}

void set_cpu_engine_only(bool only) { cpu_engine_only.store(only); }

bool cuda_driver_present() {
  const auto& probe = voice_settings().cuda_driver_probe;
  return probe ? probe() : platform::cuda_driver_installed();
}

bool voice_package_ready_for_talk() { return voice_package_installed(voice_engine_is_cuda()) || voice_package_installed(false); }

}  // namespace qz::voice
