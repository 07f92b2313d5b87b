#include "voice/mic_list.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/utf8.h"
#include "voice/mic_choice.h"
#include "voice/voice_services.h"
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

// What one probe learns of the host: the names and the default device's name.
struct Probe {
  std::vector<std::string> names;
  std::string default_name;
};

// The probes of one host: at most one runs; callers wait for the one that runs.
struct Probes {
  std::mutex lock;
  std::condition_variable finished;
  std::weak_ptr<platform::AudioHost> host;  // whose probes these are
  std::uint64_t started = 0;  // probes started so far
  std::uint64_t ended = 0;    // the number of the last one that came back
  bool running = false;
  Probe last;  // of the last probe that came back
};

Probes& probes() {
  static Probes state;
  return state;
}

// A name the pages can be given: readable and valid UTF-8.
std::optional<std::string> readable_name(const platform::CaptureDevice& device) {
  auto name = device.name();
  if (!name || !is_valid_utf8(*name)) return std::nullopt;
  return std::move(*name);
}

Probe probe_host(const std::shared_ptr<platform::AudioHost>& host) {
  Probe probe;
  if (const auto devices = host->capture_devices()) {
    std::size_t next = 0;
    while (auto name = input_device_name(*devices, next)) probe.names.push_back(std::move(*name));
  }
  if (const auto device = host->default_capture_device()) probe.default_name = readable_name(*device).value_or("");
  return probe;
}

// The newest list within the limit; the lock is held.
Probe wait_for_probe(Probes& state, std::unique_lock<std::mutex>& held) {
  const auto host = voice_audio_host();
  if (state.host.lock() != host) {
    // Another host (a test program's): what the earlier one listed says nothing of it.
    state.host = host;
    state.running = false;
    state.last = {};
  }
  if (!state.running) {
    const std::uint64_t number = ++state.started;
    state.running = voice_services().start("voice-mics", [&state, host, number](std::stop_token) {
      Probe probe = probe_host(host);
      std::lock_guard done(state.lock);
      if (state.host.lock() != host) return;
      state.last = std::move(probe);
      state.ended = number;
      state.running = false;
      state.finished.notify_all();
    });
    if (!state.running) return state.last;
  }
  const std::uint64_t wanted = state.started;
  state.finished.wait_for(held, voice_settings().device_query_limit, [&] { return state.ended >= wanted; });
  return state.last;
}

}  // namespace

std::optional<std::string> input_device_name(const std::vector<std::shared_ptr<platform::CaptureDevice>>& devices,
                                             std::size_t& next) {
  while (next < devices.size()) {
    if (auto name = readable_name(*devices[next++])) return name;
  }
  return std::nullopt;
}

MicList list_microphones() {
  Probes& state = probes();
  Probe probe;
  {
    std::unique_lock held(state.lock);
    probe = wait_for_probe(state, held);
  }
  MicList list{.names = std::move(probe.names), .default_name = std::move(probe.default_name)};
  const std::string saved = saved_mic_choice();
  if (std::find(list.names.begin(), list.names.end(), saved) != list.names.end()) list.current = saved;
  return list;
}

}  // namespace qz::voice
