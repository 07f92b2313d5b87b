/*
 * Installs the wanted voice packages in the background and tells the player how it went. The flag
 * package_downloading ties the two public functions together: spawn_package_check sets it before
 * the thread starts, and voice_package_thread clears it on each way out, so one check at a time
 * runs through spawn_package_check.
 */
#include "voice/package_check.h"

#include "common/stoppable_thread.h"
#include "voice/voice_input.h"
#include "voice/voice_package.h"
#include "voice/voice_services.h"
#include "voice/voice_settings.h"
#include "voice/voice_status.h"

namespace qz::voice {
namespace {

constexpr int kAttempts = 3;

// The packages to have: the chosen engine's and the CPU engine's, each when the build has it.
struct Wanted {
  bool gpu = false;
  bool cpu = false;
};

// The CPU package is wanted whatever the choice is; the GPU one only when it is both chosen and
// built.
Wanted wanted_packages(VoiceInput& voice, bool chosen_gpu) {
  return {.gpu = chosen_gpu && engine_built(voice, true), .cpu = engine_built(voice, false)};
}

// An engine that is not wanted counts as installed.
bool all_installed(VoiceInput& voice, Wanted wanted) {
  return (!wanted.gpu || voice_package_installed(voice, true)) &&
         (!wanted.cpu || voice_package_installed(voice, false));
}

// The GPU package goes first, and the first failure ends the attempt, so the CPU package then
// waits for the next one.
Status install_wanted(VoiceInput& voice, Wanted wanted, const std::stop_token& stop) {
  for (const bool gpu : {true, false}) {
    if (!(gpu ? wanted.gpu : wanted.cpu)) continue;
    if (auto installed = install_voice_package(voice, gpu, stop); !installed) return installed.error();
  }
  return ok_status();
}

}  // namespace

void spawn_package_check(VoiceInput& voice, std::function<bool()> chosen_engine_is_cuda) {
  const Wanted wanted = wanted_packages(voice, chosen_engine_is_cuda());
  if (!wanted.gpu && !wanted.cpu) return;
  // The exchange tests and sets the flag in one step; of two callers at once, only one sees false
  // and goes on.
  if (voice.state().package_downloading.exchange(true)) return;
  const bool started =
      voice.services().start("voice-package", [&voice, chosen = std::move(chosen_engine_is_cuda)](
                                                  std::stop_token stop) { voice_package_thread(voice, stop, chosen); });
  // No thread will run to clear the flag, and left set it would block later checks.
  if (!started) voice.state().package_downloading.store(false);
}

void voice_package_thread(VoiceInput& voice, const std::stop_token& stop,
                          const std::function<bool()>& chosen_engine_is_cuda) {
  const Wanted wanted = wanted_packages(voice, chosen_engine_is_cuda());
  // Decided once, before the loop. When nothing is missing, the first pass succeeds at once and no
  // status is sent.
  const bool needed = !all_installed(voice, wanted);
  for (int attempt = 1;; ++attempt) {
    const Status installed = needed ? install_wanted(voice, wanted, stop) : ok_status();
    if (installed) {
      voice.state().package_downloading.store(false);
      if (needed) emit_voice_status(voice, "ready", talk_hotkey_text());
      return;
    }
    if (stop.stop_requested()) {
      voice.state().package_downloading.store(false);
      return;
    }
    const std::string& failure = installed.error().message;
    // Attempts 1 and 2 announce a retry and pause; attempt 3 announces the end and falls through
    // to the clean-up below.
    if (attempt < kAttempts) {
      emit_voice_status(voice, "error", "голос не скачался: " + failure + ". Повторю через минуту");
      if (pause_unless_stopped(stop, voice.settings().retry_pause)) continue;
    } else {
      emit_voice_status(voice, "error", "голос не скачался: " + failure + ". Повторю при следующем нажатии");
    }
    voice.state().package_downloading.store(false);
    remember_voice_status(voice, "ready", talk_hotkey_text());
    return;
  }
}

}  // namespace qz::voice
