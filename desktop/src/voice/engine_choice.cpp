/*
 * Chooses between the CUDA and CPU engines from the settings, the build, the driver, a one-word
 * file and the installed packages. Nothing is cached here, so a change counts at the next call.
 */
#include "voice/engine_choice.h"

#include <string>

#include "common/ascii.h"
#include "common/file_bytes.h"
#include "platform/gpu_probe.h"
#include "voice/voice_input.h"
#include "voice/voice_log.h"
#include "voice/voice_package.h"

namespace qz::voice {
namespace {

std::string trimmed_engine_word() {
  const auto text = read_file_bytes(engine_file());
  return text ? std::string(ascii_trim(*text)) : std::string();
}

}  // namespace

std::filesystem::path engine_file() { return voice_dir() / "engine"; }

bool voice_engine_is_cuda(VoiceInput& voice, DigestLook look) {
  if (voice.settings().cpu_engine_only) return false;
  if (!engine_built(voice, true) || !cuda_driver_present(voice)) return false;
  // An unreadable file gives an empty word, which like "CUDA" in capitals matches neither choice
  // and leaves the decision to the package.
  const std::string word = trimmed_engine_word();
  if (word == "cpu") return false;
  // Chosen by word alone, without asking for the package; callers that need its files must check
  // them, as voice_package_ready_for_talk does.
  if (word == "cuda") return true;
  return voice_package_installed(voice, true, look);
}

bool cuda_driver_present(VoiceInput& voice) {
  const auto& probe = voice.settings().cuda_driver_probe;
  return probe ? probe() : platform::cuda_driver_installed();
}

bool local_recognition_built(VoiceInput& voice) { return voice_engine_is_cuda(voice) || engine_built(voice, false); }

bool voice_package_ready_for_talk(VoiceInput& voice) {
  return voice_package_installed(voice, voice_engine_is_cuda(voice)) || voice_package_installed(voice, false);
}

}  // namespace qz::voice
