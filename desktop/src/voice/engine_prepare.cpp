/*
 * Starts the recognition servers ahead of need and warms up the GPU one. The GPU work runs on
 * service threads, while the CPU server is ensured on the caller's thread. A flag in the shared
 * state keeps warm-ups to one at a time. The threads hold a reference to the voice object, so it
 * must outlive them.
 */
#include "voice/engine_prepare.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "voice/engine_choice.h"
#include "voice/gpu_memory.h"
#include "voice/gpu_rest.h"
#include "voice/speech_request.h"
#include "voice/speech_server.h"
#include "voice/voice_input.h"
#include "voice/voice_log.h"
#include "voice/voice_package.h"
#include "voice/voice_services.h"
#include "voice/voice_settings.h"
#include "voice/wav_encoding.h"

namespace qz::voice {
namespace {

constexpr std::chrono::seconds kFailedStartRest{3600};
constexpr std::size_t kSilenceSamples = 16000;

}  // namespace

void spawn_engine_start(VoiceInput& voice, const std::stop_token& stop) {
  if (voice_engine_is_cuda(voice) && gpu_memory_ok(voice)) {
    voice.services().start("voice-gpu-start", [&voice](std::stop_token own) { gpu_server_start_thread(voice, own); });
  }
  if (voice_package_installed(voice, false)) (void)ensure_whisper_server(voice, false, stop);
}

void gpu_server_start_thread(VoiceInput& voice, const std::stop_token& stop) {
  // A failed start puts the next GPU check off by 3600 s, so it is not retried at once.
  if (!ensure_whisper_server(voice, true, stop)) set_gpu_check_deadline(voice, kFailedStartRest);
}

void spawn_warmup(VoiceInput& voice, std::shared_ptr<net::HttpClient> http) {
  if (!gpu_check_due(voice) || !voice_engine_is_cuda(voice) || gpu_request_active(voice) || !gpu_memory_ok(voice)) {
    return;
  }
  // The exchange tests and claims the flag in one step, so of two callers arriving together only
  // one starts a thread.
  if (voice.state().warmup_running.exchange(true)) return;
  const bool started = voice.services().start("voice-warmup", [&voice, http = std::move(http)](std::stop_token stop) {
    whisper_warmup_thread(voice, http, stop);
  });
  // No thread exists to clear the flag in this case, and a flag left set would block later
  // warm-ups.
  if (!started) voice.state().warmup_running.store(false);
}

void whisper_warmup_thread(VoiceInput& voice, const std::shared_ptr<net::HttpClient>& http,
                           const std::stop_token& stop) {
  const auto started = std::chrono::steady_clock::now();
  bool answered = false;
  if (auto request = begin_server_request(voice, true, stop)) {
    const std::vector<float> silence(kSilenceSamples, 0.0f);
    const auto reply = post_inference(*http, request->port(), warmup_form(encode_wav16k(silence)),
                                      voice.settings().warmup_timeout, stop);
    // Records that a reply came, whatever its status.
    answered = reply.response.has_value();
  }
  char line[64];
  std::snprintf(line, sizeof line, "warm gpu %.1fs ok=%s",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                log_flag(answered));
  voice_log(line);
  // Clears the flag claimed by spawn_warmup; an early return added above must clear it too.
  voice.state().warmup_running.store(false);
}

}  // namespace qz::voice
