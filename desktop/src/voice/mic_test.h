#pragma once
// The microphone test of the voice settings: four seconds of recording, the loudest sample, and
// what recognition heard.

#include <stop_token>

#include "common/json_text.h"
#include "voice/recognition.h"

namespace qz::voice {

class VoiceInput;

// Blocking task: one of {error}, {error, peak} or {peak, sec, text}. A stop ends its recording
// early.
Json mic_test_task(VoiceInput& voice, const RecognitionContext& context, const std::stop_token& stop = {});

}  // namespace qz::voice
