#include "voice/package_check.h"

#include <atomic>

#include "common/stoppable_thread.h"
#include "voice/voice_package.h"
#include "voice/voice_services.h"
#include "voice/voice_settings.h"
#include "voice/voice_status.h"

namespace qz::voice {
namespace {

constexpr int kAttempts = 3;

std::atomic<bool> package_downloading{false};

// The packages to have: the chosen engine's and the CPU engine's, each when the build has it.
struct Wanted {
  bool gpu = false;
  bool cpu = false;
};

Wanted wanted_packages(bool chosen_gpu) {
  return {.gpu = chosen_gpu && engine_built(true), .cpu = engine_built(false)};
}

bool all_installed(Wanted wanted) {
  return (!wanted.gpu || voice_package_installed(true)) && (!wanted.cpu || voice_package_installed(false));
}

Status install_wanted(Wanted wanted, const std::stop_token& stop) {
  for (const bool gpu : {true, false}) {
    if (!(gpu ? wanted.gpu : wanted.cpu)) continue;
    if (auto installed = install_voice_package(gpu, stop); !installed) return installed.error();
  }
  return ok_status();
}

}  // namespace

void spawn_package_check(std::function<bool()> chosen_engine_is_cuda) {
  const Wanted wanted = wanted_packages(chosen_engine_is_cuda());
  if (!wanted.gpu && !wanted.cpu) return;
  if (package_downloading.exchange(true)) return;
  const bool started = voice_services().start("voice-package", [chosen = std::move(chosen_engine_is_cuda)](std::stop_token stop) {
    voice_package_thread(stop, chosen);
  });
  if (!started) package_downloading.store(false);
}

void voice_package_thread(const std::stop_token& stop, const std::function<bool()>& chosen_engine_is_cuda) {
  const Wanted wanted = wanted_packages(chosen_engine_is_cuda());
  const bool needed = !all_installed(wanted);
  for (int attempt = 1;; ++attempt) {
    const Status installed = needed ? install_wanted(wanted, stop) : ok_status();
    if (installed) {
      package_downloading.store(false);
      if (needed) emit_voice_status("ready", talk_hotkey_text());
      return;
    }
    if (stop.stop_requested()) {
      package_downloading.store(false);
      return;
    }
    const std::string& failure = installed.error().message;
    if (attempt < kAttempts) {
      emit_voice_status("error", "голос не скачался: " + failure + ". Повторю через минуту");
      if (pause_unless_stopped(stop, voice_settings().retry_pause)) continue;
    } else {
      emit_voice_status("error", "голос не скачался: " + failure + ". Повторю при следующем нажатии");
    }
    package_downloading.store(false);
    remember_voice_status("ready", talk_hotkey_text());
    return;
  }
}

}  // namespace qz::voice
