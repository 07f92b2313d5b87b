#pragma once
// Voice input as the windowed program runs it: the voice events reach every window, and the talk
// hotkey and the window commands reach push to talk.

#include <memory>

#include "host/shell_services.h"
#include "host/window_events.h"
#include "voice/recognition.h"

namespace qz {

// Also routes the voice events to `events`, which outlives voice input.
std::unique_ptr<host::VoiceControl> make_app_voice(const host::WindowEvents& events);

// What push to talk recognises with: the shared state's client and law data, once set-up has
// built it. A press before then records nothing.
void set_app_voice_recognition(voice::RecognitionContext context);

}  // namespace qz
