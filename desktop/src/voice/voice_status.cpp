/*
 * Sends voice status changes to an optional observer and to the pages, and keeps the last lasting
 * one in the session state, behind the session lock, so that it can be sent again.
 */
#include "voice/voice_status.h"

#include <mutex>

#include "keys/hotkey_settings.h"
#include "voice/voice_input.h"
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

void send_voice_status(VoiceInput& voice, std::string_view status, std::string_view message) {
  // An observer is optional; when set, it hears of the status before the event goes out.
  if (const auto& observe = voice.settings().status_observer) observe(status, message);
  voice.send_event("voice", voice_status_payload(status, message));
}

}  // namespace

Json voice_status_payload(std::string_view status, std::string_view message) { return Json::array({status, message}); }

void emit_voice_status(VoiceInput& voice, std::string_view status, std::string_view message) {
  // Any other status is sent but not remembered, so a replay after it still gives the last of
  // these three.
  if (status == "loading" || status == "ready" || status == "error") remember_voice_status(voice, status, message);
  send_voice_status(voice, status, message);
}

void replay_voice_status(VoiceInput& voice) {
  // This is a copy, and the lock is already released when the sending starts.
  const auto [status, message] = last_voice_status(voice);
  if (!status.empty()) send_voice_status(voice, status, message);
}

void remember_voice_status(VoiceInput& voice, std::string_view status, std::string_view message) {
  // One lock covers both fields, so a reader never gets a status with another one's message.
  std::lock_guard lock(voice.state().session.lock);
  voice.state().session.last_status = status;
  voice.state().session.last_message = message;
}

std::pair<std::string, std::string> last_voice_status(VoiceInput& voice) {
  std::lock_guard lock(voice.state().session.lock);
  return {voice.state().session.last_status, voice.state().session.last_message};
}

std::string talk_hotkey_text() { return keys::load_hotkey_settings().talk; }

}  // namespace qz::voice
