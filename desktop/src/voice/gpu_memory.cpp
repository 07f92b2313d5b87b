#include "voice/gpu_memory.h"

#include <chrono>
#include <mutex>
#include <string>

#include "platform/gpu_probe.h"
#include "voice/gpu_rest.h"
#include "voice/speech_server.h"
#include "voice/voice_log.h"
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRunningNeedsMib = 300;
constexpr std::uint32_t kStartNeedsMib = 1600;

struct MemoryCheck {
  Clock::time_point at;
  bool verdict = true;
};

std::mutex memory_cache_lock;
std::optional<MemoryCheck> last_check;

}  // namespace

bool gpu_memory_verdict(std::optional<std::uint32_t> free_mib, bool cuda_server_running) {
  if (!free_mib) return true;
  return *free_mib >= (cuda_server_running ? kRunningNeedsMib : kStartNeedsMib);
}

bool gpu_memory_ok() {
  const VoiceSettings& settings = voice_settings();
  {
    std::lock_guard lock(memory_cache_lock);
    if (last_check && Clock::now() - last_check->at < settings.gpu_memory_reuse) return last_check->verdict;
  }
  const auto free_mib = platform::gpu_free_memory_mib(settings.gpu_memory_tool, settings.gpu_tool_limit);
  const bool running = server_running(true);
  const bool verdict = gpu_memory_verdict(free_mib, running);
  if (running && !verdict && !gpu_request_active() && unload_server(true)) {
    voice_log("gpu low memory free=" + std::to_string(*free_mib) + "MB: engine unloaded");
  }
  std::lock_guard lock(memory_cache_lock);
  last_check = MemoryCheck{Clock::now(), verdict};
  return verdict;
}

}  // namespace qz::voice
