#pragma once
// Which running program owns a speech server: every program that starts one holds the lock of its
// own file instances/<process id>.lock in the voice folder from then on, so a second program on
// the same application root (allowed when QZ_PORT is set) can tell the first one's servers from
// strays of an earlier run.

#include <cstdint>
#include <filesystem>

namespace qz::voice {

class VoiceInput;

// Takes this program's lock in the current voice folder unless it holds it already; a lock that
// cannot be taken is written to the voice log and otherwise ignored.
void hold_server_owner_lock(VoiceInput& voice);

// The lock file of the program with that process id.
std::filesystem::path server_owner_lock(std::uint32_t pid);

// Whether the program with that process id holds its lock in the voice folder.
bool server_owner_running(std::uint32_t pid);

// Removes the lock files in the voice folder that nobody holds any more.
void forget_ended_server_owners();

}  // namespace qz::voice
