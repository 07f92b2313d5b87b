/*
 * Decides whether the GPU has memory for the CUDA engine and reuses the verdict for
 * gpu_memory_reuse. An older verdict is replaced by asking the driver's tool and judging the
 * reading by whether the server runs. The cache lock is free meanwhile, so callers arriving
 * together may each ask.
 */
#include "voice/gpu_memory.h"

#include <chrono>
#include <mutex>
#include <string>

#include "platform/gpu_probe.h"
#include "voice/gpu_rest.h"
#include "voice/speech_server.h"
#include "voice/voice_input.h"
#include "voice/voice_log.h"

namespace qz::voice {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRunningNeedsMib = 300;
constexpr std::uint32_t kStartNeedsMib = 1600;

}  // namespace

bool gpu_memory_verdict(std::optional<std::uint32_t> free_mib, bool cuda_server_running) {
  if (!free_mib) return true;
  // Example: 1000 MiB free is enough for a running server but not for starting one.
  return *free_mib >= (cuda_server_running ? kRunningNeedsMib : kStartNeedsMib);
}

bool gpu_memory_ok(VoiceInput& voice) {
  const VoiceSettings& settings = voice.settings();
  GpuMemoryCache& cache = voice.state().gpu_memory;
  {
    std::lock_guard lock(cache.lock);
    if (cache.last && Clock::now() - cache.last->at < settings.gpu_memory_reuse) return cache.last->verdict;
  }
  const auto free_mib = platform::gpu_free_memory_mib(settings.gpu_memory_tool, settings.gpu_tool_limit);
  const bool running = server_running(voice, true);
  const bool verdict = gpu_memory_verdict(free_mib, running);
  if (running && !verdict && !gpu_request_active(voice) && unload_server(voice, true)) {
    // A false verdict implies a reading, so `free_mib` holds a value here.
    voice_log("gpu low memory free=" + std::to_string(*free_mib) + "MB: engine unloaded");
  }
  std::lock_guard lock(cache.lock);
  cache.last = GpuMemoryCache::Check{Clock::now(), verdict};
  return verdict;
}

}  // namespace qz::voice
