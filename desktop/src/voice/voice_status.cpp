#include "voice/voice_status.h"

#include <mutex>

#include "keys/hotkey_settings.h"
#include "voice/voice_session.h"
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

void send_voice_status(std::string_view status, std::string_view message) {
  if (const auto& observe = voice_settings().status_observer) observe(status, message);
  send_voice_event("voice", voice_status_payload(status, message));
}

}  // namespace

Json voice_status_payload(std::string_view status, std::string_view message) { return Json::array({status, message}); }

void emit_voice_status(std::string_view status, std::string_view message) {
  if (status == "loading" || status == "ready" || status == "error") remember_voice_status(status, message);
  send_voice_status(status, message);
}

void replay_voice_status() {
  const auto [status, message] = last_voice_status();
  if (!status.empty()) send_voice_status(status, message);
}

void remember_voice_status(std::string_view status, std::string_view message) {
  std::lock_guard lock(voice_session_lock());
  voice_session().last_status = status;
  voice_session().last_message = message;
}

std::pair<std::string, std::string> last_voice_status() {
  std::lock_guard lock(voice_session_lock());
  return {voice_session().last_status, voice_session().last_message};
}

std::string talk_hotkey_text() { return keys::load_hotkey_settings().talk; }

}  // namespace qz::voice
