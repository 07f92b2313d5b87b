#pragma once
// Voice input at program start (windowed mode only).

namespace qz::voice {

class VoiceInput;

// Remembers the status ready with the talk hotkey without sending it, then starts the stray-
// server reaper (which starts the package check 8 s later) and the idle watchdog on voice
// threads of `voice`. No speech server starts here. A thread that cannot start is fatal.
void start_voice_threads(VoiceInput& voice);

}  // namespace qz::voice
