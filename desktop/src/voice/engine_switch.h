#pragma once
// The player's switch of engine from the settings page.

#include <stop_token>

namespace qz::voice {

class VoiceInput;

// Marks a switch as running; false when one already runs (then no second one may start).
bool begin_engine_switch(VoiceInput& voice);

// begin_engine_switch, then voice_engine_thread on a voice thread; a second switch while one runs
// is dropped. Returns at once.
void spawn_engine_switch(VoiceInput& voice, bool gpu);

// Whether a switch runs.
bool engine_switch_running(VoiceInput& voice);

// Thread body, after begin_engine_switch: installs the engine's package, records the choice,
// ends the CUDA rest, stops the CUDA server when switching to the CPU, starts the chosen server,
// and reports ready or "не скачалось: ...".
void voice_engine_thread(VoiceInput& voice, bool gpu, const std::stop_token& stop);

}  // namespace qz::voice
