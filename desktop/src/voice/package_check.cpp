#include "voice/package_check.h"

#include <atomic>
#include <thread>

#include "voice/voice_package.h"
#include "voice/voice_settings.h"
#include "voice/voice_status.h"

namespace qz::voice {
namespace {

constexpr int kAttempts = 3;

std::atomic<bool> package_downloading{false};

Status install_chosen_and_cpu(bool gpu) {
  auto chosen = install_voice_package(gpu);
  if (!chosen) return chosen.error();
  if (gpu) {
    auto cpu = install_voice_package(false);
    if (!cpu) return cpu.error();
  }
  return ok_status();
}

}  // namespace

void spawn_package_check(std::function<bool()> chosen_engine_is_cuda) {
  if (package_downloading.exchange(true)) return;
  std::thread([chosen = std::move(chosen_engine_is_cuda)] { voice_package_thread(chosen); }).detach();
}

void voice_package_thread(const std::function<bool()>& chosen_engine_is_cuda) {
  const bool gpu = chosen_engine_is_cuda();
  const bool needed = !(voice_package_installed(gpu) && voice_package_installed(false));
  for (int attempt = 1;; ++attempt) {
    const Status installed = needed ? install_chosen_and_cpu(gpu) : ok_status();
    if (installed) {
      package_downloading.store(false);
      if (needed) emit_voice_status("ready", talk_hotkey_text());
      return;
    }
    const std::string& failure = installed.error().message;
    if (attempt < kAttempts) {
      emit_voice_status("error", "голос не скачался: " + failure + ". Повторю через минуту");
      std::this_thread::sleep_for(voice_settings().retry_pause);
      continue;
    }
    package_downloading.store(false);
    emit_voice_status("error", "голос не скачался: " + failure + ". Повторю при следующем нажатии");
    remember_voice_status("ready", talk_hotkey_text());
    return;
  }
}

}  // namespace qz::voice
