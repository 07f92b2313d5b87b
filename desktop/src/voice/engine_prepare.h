#pragma once
// Getting the speech servers ready while the player speaks: the CPU server in the foreground,
// the CUDA server and its warm-up in the background.

#include <memory>
#include <stop_token>

#include "net/http_client.h"

namespace qz::voice {

class VoiceInput;

// Starts the CUDA server on a thread of its own when CUDA is chosen and the GPU has the memory,
// then ensures the CPU server (when its package is installed) on the calling thread. Returns
// once the CPU server is ready, has failed or `stop` was asked.
void spawn_engine_start(VoiceInput& voice, const std::stop_token& stop);

// Thread body: ensures the CUDA server; a failure rests the CUDA engine for 3600 s, silently.
void gpu_server_start_thread(VoiceInput& voice, const std::stop_token& stop);

// Starts one warm-up thread when the CUDA engine is due, chosen, not busy with a request, has
// the memory, and no warm-up runs.
void spawn_warmup(VoiceInput& voice, std::shared_ptr<net::HttpClient> http);

// Thread body: ensures the CUDA server and sends it one second of silence; only logged. A stop
// cuts the request off.
void whisper_warmup_thread(VoiceInput& voice, const std::shared_ptr<net::HttpClient>& http,
                           const std::stop_token& stop = {});

}  // namespace qz::voice
