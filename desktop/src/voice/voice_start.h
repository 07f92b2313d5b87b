#pragma once
// Voice input at program start (windowed mode only).

namespace qz::voice {

// Remembers the status ready with the talk hotkey without sending it, then starts the stray-
// server reaper (which starts the package check 8 s later) and the idle watchdog. No speech
// server starts here.
void start_voice_threads();

}  // namespace qz::voice
