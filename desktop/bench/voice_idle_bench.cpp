// The CPU that voice input spends while nothing is recorded: voice start-up as windowed mode runs
// it (the stray-server reaper, the package check it starts, the idle watchdog), then
// QZ_BENCH_IDLE_SECONDS (60 by default) of waiting, with both packages present.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/app_root.h"
#include "support/fake_voice_package.h"
#include "voice/voice_input.h"
#include "voice/voice_settings.h"
#include "voice/voice_start.h"

namespace {

namespace fs = std::filesystem;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "qz-voice-idle-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path root = pattern;
  qz::platform::set_app_root_dir(root);
  qz::voice::VoiceSettings settings = qz::voice::built_in_voice_settings();
  settings.cpu_engine_only = true;
  for (auto& item : settings.items) item = {};
  qz::voice::DigestCache unpacked;
  for (const bool gpu : {false, true}) {
    qz::testing::install_fake_voice_package(settings, root, gpu, QZ_FAKE_WHISPER_SERVER, unpacked);
  }
  qz::voice::VoiceInput input(settings);  // never ends: the bench leaves with _Exit

  const char* seconds_text = std::getenv("QZ_BENCH_IDLE_SECONDS");
  const int seconds = seconds_text ? std::atoi(seconds_text) : 60;
  const double before = cpu_seconds();
  qz::voice::start_voice_threads(input);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = cpu_seconds() - before;
  std::printf("voice threads idle for %d s: %.4f s CPU (%.4f%% of one core)\n", seconds, used, used * 100.0 / seconds);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  std::fflush(stdout);
  std::_Exit(0);
}
