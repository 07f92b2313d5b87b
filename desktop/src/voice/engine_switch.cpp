#include "voice/engine_switch.h"

#include <atomic>
#include <string>

#include "common/player_error.h"
#include "common/result.h"
#include "platform/file_write.h"
#include "voice/engine_choice.h"
#include "voice/gpu_rest.h"
#include "voice/speech_server.h"
#include "voice/voice_services.h"
#include "voice/voice_package.h"
#include "voice/voice_status.h"

namespace qz::voice {
namespace {

std::atomic<bool> engine_switching{false};

Status switch_engine(bool gpu, const std::stop_token& stop) {
  if (auto package = install_voice_package(gpu, stop); !package) return package.error();
  if (auto written = platform::write_whole_file(engine_file(), gpu ? "cuda" : "cpu"); !written) {
    return Error{system_errors_for_player("voice engine choice", written.error().message)};
  }
  clear_gpu_check_deadline();
  if (!gpu) stop_server_waiting(true);
  if (auto port = ensure_whisper_server(gpu, stop); !port) return port.error();
  return ok_status();
}

}  // namespace

bool begin_engine_switch() { return !engine_switching.exchange(true); }

void spawn_engine_switch(bool gpu) {
  if (!begin_engine_switch()) return;
  if (!voice_services().start("voice-engine", [gpu](std::stop_token stop) { voice_engine_thread(gpu, stop); })) {
    engine_switching.store(false);
  }
}

bool engine_switch_running() { return engine_switching.load(); }

void voice_engine_thread(bool gpu, const std::stop_token& stop) {
  const Status switched = switch_engine(gpu, stop);
  engine_switching.store(false);
  if (switched) {
    emit_voice_status("ready", talk_hotkey_text());
    return;
  }
  emit_voice_status("error", "не скачалось: " + switched.error().message);
  remember_voice_status("ready", talk_hotkey_text());
}

}  // namespace qz::voice
