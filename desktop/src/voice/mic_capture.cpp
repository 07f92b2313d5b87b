/*
 * Records one utterance: the stream's handler produces mono samples and the calling thread
 * consumes them. Each block is mixed, measured and appended to a shared buffer, which the
 * recording loop empties into the encoder about every 100 ms. Every path sends one start report,
 * and samples follow only after a successful start. Buffer and meter have a lock each, and the two
 * are not held together.
 */
#include "voice/mic_capture.h"

#include <algorithm>
#include <cmath>

#include "voice/mic_choice.h"
#include "voice/voice_input.h"
#include "voice/voice_settings.h"
#include "voice/float_json.h"

namespace qz::voice {
namespace {

using platform::SampleFormat;

constexpr auto kLevelWindow = std::chrono::milliseconds(50);
// How often what has arrived is converted while recording.
constexpr auto kEncodeEvery = std::chrono::milliseconds(100);

float to_float(float x) { return x; }
float to_float(std::int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); }
// Unsigned samples are centred on 32768: 0 gives -1, 32768 gives 0 and 65535 just under 1.
float to_float(std::uint16_t x) { return static_cast<float>(static_cast<int>(x) - 32768) * (1.0f / 32768.0f); }

bool accepted(SampleFormat format) {
  return format == SampleFormat::f32 || format == SampleFormat::i16 || format == SampleFormat::u16;
}

// The device of the mic file, when the host lists one of that name.
std::shared_ptr<platform::CaptureDevice> chosen_device(platform::AudioHost& host) {
  const std::string wanted = saved_mic_choice();
  if (wanted.empty()) return nullptr;
  auto devices = host.capture_devices();
  if (!devices) return nullptr;
  for (auto& device : *devices) {
    const auto name = device->name();
    // A device whose name cannot be read is passed over; with no match the caller falls back to
    // the host's default.
    if (name && *name == wanted) return device;
  }
  return nullptr;
}

}  // namespace

std::size_t mic_frames_size_hint(std::size_t samples, std::uint16_t channels) {
  // Rounds up: 5 samples in 2 channels make 3 frames, the last one short.
  return channels == 0 ? 0 : (samples + channels - 1) / channels;
}

std::vector<float> mix_to_mono(const platform::SampleBlock& block, std::uint16_t channels) {
  return std::visit(
      [channels](auto samples) {
        std::vector<float> mono;
        mono.reserve(mic_frames_size_hint(samples.size(), channels));
        const float divisor = static_cast<float>(channels);
        // The channel test comes first because a step of 0 would never end the loop.
        for (std::size_t start = 0; channels != 0 && start < samples.size(); start += channels) {
          const std::size_t end = std::min(samples.size(), start + channels);
          float sum = 0;
          for (std::size_t i = start; i < end; ++i) sum += to_float(samples[i]);
          // A short last frame is still divided by the full count: a lone 0.5 in stereo gives
          // 0.25.
          mono.push_back(sum / divisor);
        }
        return mono;
      },
      block);
}

float level_of_rms(float rms) {
  // The floor keeps silence away from the logarithm of 0; it stands at -120 dB, which the clamp
  // turns into 0.
  const float db = 20.0f * std::log10(std::max(rms, 0.000001f));
  // Example: -30 dB gives 22 / 44 = 0.5.
  return std::clamp((db + 52.0f) / 44.0f, 0.0f, 1.0f);
}

void voice_level_meter(VoiceInput& voice, LevelMeter& meter, CaptureBuffer& buffer, std::span<const float> mono,
                       LevelMeter::Clock::time_point now) {
  {
    std::lock_guard guard(meter.lock);
    float block_sum = 0;
    for (float x : mono) block_sum += x * x;
    meter.sum_sq += block_sum;
    meter.count += static_cast<std::uint32_t>(mono.size());
    // The count test keeps empty blocks from causing a division by zero.
    if (meter.count != 0 && now >= meter.last && now - meter.last >= kLevelWindow) {
      const float rms = std::sqrt(meter.sum_sq / static_cast<float>(meter.count));
      voice.send_event("voice-level", float_json(level_of_rms(rms)));
      meter.sum_sq = 0;
      meter.count = 0;
      meter.last = now;
    }
  }
  std::lock_guard guard(buffer.lock);
  buffer.samples.insert(buffer.samples.end(), mono.begin(), mono.end());
}

void mic_capture(VoiceInput& voice, StopReceiver stop, SamplesSender samples, StartSender start, std::stop_token halt) {
  const auto host = voice.audio_host();
  auto device = chosen_device(*host);
  if (!device) device = host->default_capture_device();
  if (!device) {
    start.send(CaptureStart::Failed("нет микрофона"));
    return;
  }
  const auto config = device->default_input_config();
  if (!config) {
    start.send(CaptureStart::Failed(config.error().message));
    return;
  }
  if (!accepted(config->format)) {
    start.send(CaptureStart::Failed("формат " + std::string(platform::sample_format_name(config->format))));
    return;
  }
  // Without this check mix_to_mono would turn every block into nothing and the recording would
  // come out empty.
  if (config->channels == 0) {
    start.send(CaptureStart::Failed(platform::audio_failure_text(platform::AudioFailure::config_refused)));
    return;
  }

  // Shared with the handler, so both objects live as long as either side still holds them.
  auto buffer = std::make_shared<CaptureBuffer>();
  auto meter = std::make_shared<LevelMeter>(LevelMeter::Clock::now());
  auto stream = host->open_input_stream(
      *device, *config, [&voice, buffer, meter, channels = config->channels](const platform::SampleBlock& block) {
        const auto mono = mix_to_mono(block, channels);
        voice_level_meter(voice, *meter, *buffer, mono, LevelMeter::Clock::now());
      });
  if (!stream) {
    start.send(CaptureStart::Failed(stream.error().message));
    return;
  }
  if (const auto started = (*stream)->start(); !started) {
    start.send(CaptureStart::Failed(started.error().message));
    return;
  }
  start.send(CaptureStart::Started());

  RecordingEncoder encoder(config->sample_rate);
  const auto take_arrived = [&] {
    std::vector<float> arrived;
    {
      std::lock_guard guard(buffer->lock);
      // Only the swap happens under the lock, so the handler does not wait for the conversion.
      arrived.swap(buffer->samples);
    }
    encoder.append(arrived);
  };
  using Clock = std::chrono::steady_clock;
  const auto begun = Clock::now();
  const auto limit = voice.settings().capture_limit;
  // Compares the limit with the time left on the clock, since adding a huge limit to `begun` would
  // overflow.
  const auto until = limit >= Clock::time_point::max() - begun ? Clock::time_point::max() : begun + limit;
  for (auto now = begun; now < until; now = Clock::now()) {
    // The last wait is shortened to what remains: with 30 ms left it waits 30 ms, not 100.
    const auto wait = std::min<Clock::duration>(kEncodeEvery, until - now);
    // Leaving here skips the loop's own take; what has arrived stays in the buffer for the one
    // after the close.
    if (stop.receive_for(wait, halt) || halt.stop_requested() || stop.drained()) break;
    take_arrived();
  }
  (*stream)->close();
  // Collects the blocks since the last round. Done before the close, it would miss those delivered
  // in between.
  take_arrived();
  samples.send(std::move(encoder).finish());
}

}  // namespace qz::voice
