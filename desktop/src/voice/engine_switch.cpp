/*
 * Changes between the CPU and CUDA engines, one change at a time, guarded by the engine_switching
 * flag. The flag is set before the thread starts and cleared when its work ends. In between, the
 * thread installs, records and starts the engine in that order, giving up at the first failure,
 * and turns the result into a status.
 */
#include "voice/engine_switch.h"

#include <string>

#include "common/player_error.h"
#include "common/result.h"
#include "platform/file_write.h"
#include "voice/engine_choice.h"
#include "voice/gpu_rest.h"
#include "voice/speech_server.h"
#include "voice/voice_input.h"
#include "voice/voice_services.h"
#include "voice/voice_package.h"
#include "voice/voice_status.h"

namespace qz::voice {
namespace {

Status switch_engine(VoiceInput& voice, bool gpu, const std::stop_token& stop) {
  if (auto package = install_voice_package(voice, gpu, stop); !package) return package.error();
  // Written only once the package is in place, so a failed install leaves the earlier choice on
  // disk.
  if (auto written = platform::write_whole_file(engine_file(), gpu ? "cuda" : "cpu"); !written) {
    return Error{system_errors_for_player("voice engine choice", written.error().message)};
  }
  clear_gpu_check_deadline(voice);
  if (!gpu) stop_server_waiting(voice, true);
  if (auto port = ensure_whisper_server(voice, gpu, stop); !port) return port.error();
  return ok_status();
}

}  // namespace

bool begin_engine_switch(VoiceInput& voice) { return !voice.state().engine_switching.exchange(true); }

void spawn_engine_switch(VoiceInput& voice, bool gpu) {
  if (!begin_engine_switch(voice)) return;
  if (!voice.services().start("voice-engine",
                              [&voice, gpu](std::stop_token stop) { voice_engine_thread(voice, gpu, stop); })) {
    // No thread will clear the flag in this case, and left set it would drop every later switch.
    voice.state().engine_switching.store(false);
  }
}

bool engine_switch_running(VoiceInput& voice) { return voice.state().engine_switching.load(); }

void voice_engine_thread(VoiceInput& voice, bool gpu, const std::stop_token& stop) {
  const Status switched = switch_engine(voice, gpu, stop);
  // Cleared before the status goes out, so a switch asked for in answer to it is not dropped.
  voice.state().engine_switching.store(false);
  if (switched) {
    emit_voice_status(voice, "ready", talk_hotkey_text());
    return;
  }
  emit_voice_status(voice, "error", "не скачалось: " + switched.error().message);
  remember_voice_status(voice, "ready", talk_hotkey_text());
}

}  // namespace qz::voice
