#pragma once
// A microphone capture on a thread of its own, with the owner's ends of its three channels, and
// fake devices in a line.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_audio_host.h"
#include "voice/mic_capture.h"
#include "voice/voice_input.h"

namespace qz::testing {

struct RunningCapture {
  explicit RunningCapture(voice::VoiceInput& input) {
    auto stop_channel = make_channel<voice::StopMessage>();
    auto samples_channel = make_channel<voice::Recording>();
    auto start_channel = make_channel<voice::CaptureStart>();
    stop = std::move(stop_channel.sender);
    samples = std::move(samples_channel.receiver);
    start = std::move(start_channel.receiver);
    thread = std::thread(voice::mic_capture, std::ref(input), std::move(stop_channel.receiver),
                         std::move(samples_channel.sender), std::move(start_channel.sender), std::stop_token());
  }
  ~RunningCapture() {
    stop = {};
    thread.join();
  }

  std::optional<voice::CaptureStart> report() { return start.receive_for(std::chrono::seconds(20)); }
  // Sends the stop and waits for the recording's samples.
  std::optional<std::vector<float>> finish() {
    stop.send(voice::StopMessage{});
    auto recording = samples.receive_for(std::chrono::seconds(20));
    if (!recording) return std::nullopt;
    return std::move(recording->samples);
  }

  voice::StopSender stop;
  voice::SamplesReceiver samples;
  voice::StartReceiver start;
  std::thread thread;
};

inline FakeDevice fake_device(std::string name, platform::StreamConfig config = {}) {
  FakeDevice d;
  d.name = std::move(name);
  d.config = config;
  return d;
}

}  // namespace qz::testing
