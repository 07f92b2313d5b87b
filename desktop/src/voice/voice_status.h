#pragma once
// The voice event to the pages ([status, message]) and the remembered engine state.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json_text.h"

namespace qz::voice {

// Sends one event to every window; set once by the windowed start-up (none in headless mode).
// It may be called from any thread.
using VoiceEventSink = std::function<void(std::string_view event, const Json& payload)>;
void set_voice_event_sink(VoiceEventSink sink);

// The event's payload: the JSON array [status, message].
Json voice_status_payload(std::string_view status, std::string_view message);

// Remembers loading, ready and error, then sends the event "voice" when a sink is set.
void emit_voice_status(std::string_view status, std::string_view message);

// Sends the event "voice" again with the remembered pair as it is now (nothing when none is
// remembered yet); the replay changes nothing remembered, so a newer status is never undone.
void replay_voice_status();

// Sends the event "voice-level" with the level (0 to 1) when a sink is set.
void emit_voice_level(float level);

// Replaces the remembered pair without sending anything.
void remember_voice_status(std::string_view status, std::string_view message);

// The remembered pair (status, message); both empty before the first one.
std::pair<std::string, std::string> last_voice_status();

// The ready status's message: the talk hotkey as the settings hold it now.
std::string talk_hotkey_text();

}  // namespace qz::voice
