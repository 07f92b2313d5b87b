#pragma once
// Speech servers that an earlier run of this installation left running.

#include <functional>

namespace qz::voice {

// Ends every process whose executable is the speech server inside this installation's voice
// folder (compared component by component, letter case counting), except the program's own
// children. Returns how many it ended.
int reap_stray_servers();

// Thread body at start-up: reaps, waits 8 s, then starts the package check.
void whisper_reaper(std::function<bool()> chosen_engine_is_cuda);

}  // namespace qz::voice
