#pragma once
// The voice event to the pages ([status, message]) and the remembered engine state.

#include <string>
#include <string_view>
#include <utility>

#include "common/json_text.h"

namespace qz::voice {

class VoiceInput;

// The event's payload: the JSON array [status, message].
Json voice_status_payload(std::string_view status, std::string_view message);

// Remembers loading, ready and error, then sends the event "voice" when a sink is set.
void emit_voice_status(VoiceInput& voice, std::string_view status, std::string_view message);

// Sends the event "voice" again with the remembered pair as it is now (nothing when none is
// remembered yet); the replay changes nothing remembered, so a newer status is never undone.
void replay_voice_status(VoiceInput& voice);

// Replaces the remembered pair without sending anything.
void remember_voice_status(VoiceInput& voice, std::string_view status, std::string_view message);

// The remembered pair (status, message); both empty before the first one.
std::pair<std::string, std::string> last_voice_status(VoiceInput& voice);

// The ready status's message: the talk hotkey as the settings hold it now.
std::string talk_hotkey_text();

}  // namespace qz::voice
