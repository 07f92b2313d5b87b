#pragma once
// Speech servers that an earlier run of this installation left running.

#include <functional>
#include <stop_token>

namespace qz::voice {

class VoiceInput;

// Ends every process whose executable is the speech server inside this installation's voice
// folder (compared component by component, letter case counting), except the program's own
// children and the servers of another running program on the same folder (server_owner.h).
// Returns how many it ended.
int reap_stray_servers(VoiceInput& voice);

// Thread body at start-up: reaps, waits 8 s, then starts the package check; a stop ends the wait
// and the check is not started.
void whisper_reaper(VoiceInput& voice, const std::stop_token& stop, std::function<bool()> chosen_engine_is_cuda);

}  // namespace qz::voice
