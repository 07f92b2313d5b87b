#pragma once
// Voice input as the windowed program runs it: the voice events reach every window, and the talk
// hotkey and the window commands reach push to talk.

#include <memory>

#include "host/shell_services.h"
#include "host/window_events.h"
#include "voice/recognition.h"
#include "voice/voice_events.h"
#include "voice/voice_input.h"

namespace qz {

// The voice events to every window of the host `events` is attached to (none before); `events`
// outlives voice input.
voice::VoiceEventSink app_voice_events(const host::WindowEvents& events);

// The host's voice control over `voice`; push to talk recognises with `context` (the shared
// state's client and law data). It holds the voice input as long as it lives.
std::unique_ptr<host::VoiceControl> make_app_voice(std::shared_ptr<voice::VoiceInput> voice,
                                                   voice::RecognitionContext context);

}  // namespace qz
