#pragma once
// One recording from the microphone: the capture thread reports its start, records until it is
// told to stop (or 120 s have passed) and delivers the recording as 16 kHz mono samples. The
// level of the sound goes to the pages as voice-level events meanwhile.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/audio_host.h"
#include "voice/capture_channels.h"

namespace qz::voice {

class VoiceInput;

// Records one utterance on the calling thread and returns when it was delivered, or when the
// start failed (then only the start report is sent). The device is the one named by the mic
// file, else the host's default. A stop asked on `halt` ends the recording as a stop message does.
// What has arrived is converted to 16 kHz and encoded as WAV every tenth of a second while it
// records, so its end has only the last blocks left to convert.
void mic_capture(VoiceInput& voice, StopReceiver stop, SamplesSender samples, StartSender start,
                 std::stop_token halt = {});

// The recording so far, mono at the device's rate; shared with the stream's block handler.
struct CaptureBuffer {
  std::mutex lock;
  std::vector<float> samples;
};

// The loudness of the samples since the last level window; shared with the block handler.
struct LevelMeter {
  using Clock = std::chrono::steady_clock;
  explicit LevelMeter(Clock::time_point start) : last(start) {}

  std::mutex lock;
  float sum_sq = 0;
  std::uint32_t count = 0;
  Clock::time_point last;
};

// The frames of a block of `samples` interleaved samples: ceil(samples / channels).
std::size_t mic_frames_size_hint(std::size_t samples, std::uint16_t channels);

// Each frame's samples converted to float and summed left to right, over the channel count
// (also for a trailing short frame).
std::vector<float> mix_to_mono(const platform::SampleBlock& block, std::uint16_t channels);

// The level of a window of rms loudness: -52 dB and below give 0, -8 dB and above 1.
float level_of_rms(float rms);

// Measures one mono block, sends the level when 50 ms have passed since the last window (when
// the pages can be reached), then appends the block to the recording.
void voice_level_meter(VoiceInput& voice, LevelMeter& meter, CaptureBuffer& buffer, std::span<const float> mono,
                       LevelMeter::Clock::time_point now);

}  // namespace qz::voice
