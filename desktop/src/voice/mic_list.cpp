/*
 * Lists the microphones without letting a slow audio system hold the caller past
 * device_query_limit. A voice thread asks the host and stores the result in shared state; callers
 * join a running probe or start one, then wait for it. When time runs out they get the last
 * finished list, and the probe goes on for later callers.
 */
#include "voice/mic_list.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "common/utf8.h"
#include "voice/mic_choice.h"
#include "voice/voice_input.h"

namespace qz::voice {
namespace {

// A name the pages can be given: readable and valid UTF-8.
std::optional<std::string> readable_name(const platform::CaptureDevice& device) {
  auto name = device.name();
  if (!name || !is_valid_utf8(*name)) return std::nullopt;
  return std::move(*name);
}

MicProbe probe_host(const std::shared_ptr<platform::AudioHost>& host) {
  MicProbe probe;
  if (const auto devices = host->capture_devices()) {
    std::size_t next = 0;
    while (auto name = input_device_name(*devices, next)) probe.names.push_back(std::move(*name));
  }
  if (const auto device = host->default_capture_device()) probe.default_name = readable_name(*device).value_or("");
  return probe;
}

// The newest list within the limit; the lock is held.
MicProbe wait_for_probe(VoiceInput& voice, MicProbes& state, std::unique_lock<std::mutex>& held) {
  if (!state.running) {
    const std::uint64_t number = ++state.started;
    // The thread needs the lock held here to report its end, so its `running = false` cannot be
    // overwritten by this assignment.
    state.running = voice.services().start("voice-mics", [&state, host = voice.audio_host(), number](std::stop_token) {
      MicProbe probe = probe_host(host);
      std::lock_guard done(state.lock);
      state.last = std::move(probe);
      state.ended = number;
      state.running = false;
      state.finished.notify_all();
    });
    // No probe will end with this number, so waiting would only use up the limit.
    if (!state.running) return state.last;
  }
  const std::uint64_t wanted = state.started;
  // Compares numbers instead of `running`, because another caller may start probe 4 before a
  // waiter for probe 3 wakes.
  state.finished.wait_for(held, voice.settings().device_query_limit, [&] { return state.ended >= wanted; });
  return state.last;
}

}  // namespace

std::optional<std::string> input_device_name(const std::vector<std::shared_ptr<platform::CaptureDevice>>& devices,
                                             std::size_t& next) {
  while (next < devices.size()) {
    // `next` moves on before the name is read, so unreadable devices are skipped and the next call
    // continues behind the returned one.
    if (auto name = readable_name(*devices[next++])) return name;
  }
  return std::nullopt;
}

MicList list_microphones(VoiceInput& voice) {
  MicProbes& state = voice.state().mic_probes;
  MicProbe probe;
  {
    std::unique_lock held(state.lock);
    probe = wait_for_probe(voice, state, held);
  }
  MicList list{.names = std::move(probe.names), .default_name = std::move(probe.default_name)};
  const std::string saved = saved_mic_choice();
  // A saved microphone that is not listed now, such as an unplugged one, is not reported as
  // current; its file stays as it is.
  if (std::find(list.names.begin(), list.names.end(), saved) != list.names.end()) list.current = saved;
  return list;
}

}  // namespace qz::voice
