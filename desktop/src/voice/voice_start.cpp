#include "voice/voice_start.h"

#include <thread>

#include "voice/engine_choice.h"
#include "voice/speech_server.h"
#include "voice/stray_servers.h"
#include "voice/voice_status.h"

namespace qz::voice {

void start_voice_threads() {
  remember_voice_status("ready", talk_hotkey_text());
  std::thread([] { whisper_reaper(voice_engine_is_cuda); }).detach();
  std::thread(whisper_idle_watchdog).detach();
}

}  // namespace qz::voice
