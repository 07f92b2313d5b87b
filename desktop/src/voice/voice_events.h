#pragma once
// The events voice input sends to the pages, through the sink the windowed start-up sets.

#include <functional>
#include <string_view>

#include "common/json_text.h"

namespace qz::voice {

// Sends one event to every window; set once by the windowed start-up (none in headless mode).
// It may be called from any thread.
using VoiceEventSink = std::function<void(std::string_view event, const Json& payload)>;
void set_voice_event_sink(VoiceEventSink sink);

// Sends the event with its payload when a sink is set. Any thread.
void send_voice_event(std::string_view event, const Json& payload);

// Sends the event "voice-level" with the level (0 to 1) when a sink is set.
void emit_voice_level(float level);

}  // namespace qz::voice
