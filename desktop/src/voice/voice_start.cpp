/*
 * Sets the first status, then starts the two background jobs; the second is tried only if the
 * first started.
 */
#include "voice/voice_start.h"

#include "common/fatal.h"
#include "voice/engine_choice.h"
#include "voice/speech_server.h"
#include "voice/stray_servers.h"
#include "voice/voice_input.h"
#include "voice/voice_services.h"
#include "voice/voice_status.h"

namespace qz::voice {

void start_voice_threads(VoiceInput& voice) {
  // Done before the threads start, so it cannot overwrite a status set by one of them.
  remember_voice_status(voice, "ready", talk_hotkey_text());
  VoiceServices& services = voice.services();
  if (!services.start("voice-reaper",
                      [&voice](std::stop_token stop) {
                        // The engine is passed as a function, so it is read when the reaper asks,
                        // not at start.
                        whisper_reaper(voice, stop, [&voice] { return voice_engine_is_cuda(voice); });
                      }) ||
      !services.start("voice-idle", [&voice](std::stop_token stop) { whisper_idle_watchdog(voice, stop); })) {
    fatal_error("голос: поток не запустился");
  }
}

}  // namespace qz::voice
