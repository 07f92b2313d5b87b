#pragma once
// The two speech-server child processes, one per engine (false: CPU, true: CUDA), each in its
// slot behind the slot's lock: started on demand, reused while they answer, ended at exit, after
// 600 s without use, and by the engine choice. Lock order: a slot, then the last-use time or the
// voice-session lock.

#include <atomic>
#include <cstdint>
#include <stop_token>

#include "common/result.h"

namespace qz::voice {

class VoiceInput;

// The port of a live server of the engine, starting one (installing its package first) when
// needed; else the message for the player. Blocks for the whole start; callers for one engine
// wait for each other. A stop cuts a download or the wait for a new server short (the server
// is ended).
Result<std::uint16_t> ensure_whisper_server(VoiceInput& voice, bool gpu, const std::stop_token& stop);

// One request to a server: while it lives, neither the idle watchdog nor the low-memory unload
// ends that engine's server.
class ServerRequest {
 public:
  ServerRequest(ServerRequest&& other) noexcept;
  ServerRequest& operator=(ServerRequest&&) = delete;
  ServerRequest(const ServerRequest&) = delete;
  ~ServerRequest();

  std::uint16_t port() const { return port_; }

 private:
  friend Result<ServerRequest> begin_server_request(VoiceInput& voice, bool gpu, const std::stop_token& stop);
  ServerRequest(std::atomic<int>& in_flight, std::uint16_t port) : in_flight_(&in_flight), port_(port) {}
  std::atomic<int>* in_flight_;  // the slot's count; null once moved from
  std::uint16_t port_;
};

// ensure_whisper_server, with the request counted before the slot is let go.
Result<ServerRequest> begin_server_request(VoiceInput& voice, bool gpu, const std::stop_token& stop);

// At program exit and before an update: ends both servers; a slot busy with a start is skipped
// (its child ends with the program). Never waits.
void stop_voice_servers(VoiceInput& voice);

// Ends the engine's server unless its slot is busy or a request is in flight; true when a
// server was ended. Never waits.
bool unload_server(VoiceInput& voice, bool gpu);

// Waits for the engine's slot and ends its server whatever it is doing (the engine switch).
void stop_server_waiting(VoiceInput& voice, bool gpu);

// Whether the engine's server runs; a slot busy with a start counts as running. Never waits.
bool server_running(VoiceInput& voice, bool gpu);

// Sets the last use of the speech servers to now.
void note_server_use(VoiceInput& voice);

// One pass of the idle watchdog: when the servers were last used more than the idle limit ago
// and no recording runs, unloads both (as unload_server does).
void whisper_idle_pass(VoiceInput& voice);

// Thread body: a pass every 30 s until a stop is asked.
void whisper_idle_watchdog(VoiceInput& voice, const std::stop_token& stop);

}  // namespace qz::voice
