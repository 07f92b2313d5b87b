#include "voice/voice_start.h"

#include "common/fatal.h"
#include "voice/engine_choice.h"
#include "voice/speech_server.h"
#include "voice/stray_servers.h"
#include "voice/voice_services.h"
#include "voice/voice_status.h"

namespace qz::voice {

void start_voice_threads() {
  remember_voice_status("ready", talk_hotkey_text());
  VoiceServices& services = voice_services();
  if (!services.start("voice-reaper", [](std::stop_token stop) { whisper_reaper(stop, voice_engine_is_cuda); }) ||
      !services.start("voice-idle", [](std::stop_token stop) { whisper_idle_watchdog(stop); })) {
    fatal_error("голос: поток не запустился");
  }
}

}  // namespace qz::voice
