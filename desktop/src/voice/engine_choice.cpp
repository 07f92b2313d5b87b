#include "voice/engine_choice.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gpu_probe.h"
#include "voice/voice_log.h"
#include "voice/voice_package.h"
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

std::string trimmed_engine_word() {
  std::ifstream in(engine_file(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string word = text.str();
  constexpr const char* kBlank = " \t\r\n\v\f";
  const auto first = word.find_first_not_of(kBlank);
  if (first == std::string::npos) return {};
  return word.substr(first, word.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

std::filesystem::path engine_file() { return voice_dir() / "engine"; }

bool voice_engine_is_cuda() {
  if (std::getenv("QZ_VOICE_CPU") != nullptr) return false;
  if (!engine_built(true) || !cuda_driver_present()) return false;
  const std::string word = trimmed_engine_word();
  if (word == "cpu") return false;
  if (word == "cuda") return true;
  return voice_package_installed(true);
}

bool cuda_driver_present() {
  const auto& probe = voice_settings().cuda_driver_probe;
  return probe ? probe() : platform::cuda_driver_installed();
}

bool local_recognition_built() { return voice_engine_is_cuda() || engine_built(false); }

bool voice_package_ready_for_talk() { return voice_package_installed(voice_engine_is_cuda()) || voice_package_installed(false); }

}  // namespace qz::voice
