// The capture's work per block of audio (the stream thread's mix to mono, level and append) and
// the resampling of a whole 120 s recording to 16 kHz.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "voice/mic_capture.h"
#include "voice/recording_encoder.h"
#include "voice/voice_input.h"

namespace {

using qz::voice::CaptureBuffer;
using qz::voice::LevelMeter;

template <class T>
std::vector<T> sine_block(std::size_t samples, double scale, double offset) {
  std::vector<T> block(samples);
  for (std::size_t i = 0; i < samples; ++i) block[i] = static_cast<T>(offset + scale * std::sin(0.05 * static_cast<double>(i)));
  return block;
}

// One 10 ms block of 48 kHz stereo, as the stream thread handles it; the events go to a sink that
// drops them, so the 50 ms level windows are measured too.
template <class T>
void capture_block_10ms(benchmark::State& state, double scale, double offset) {
  const auto block = sine_block<T>(960, scale, offset);
  const qz::platform::SampleBlock view = std::span<const T>(block);
  qz::voice::VoiceInput input(qz::voice::built_in_voice_settings(), [](std::string_view, const qz::Json&) {});
  LevelMeter meter(LevelMeter::Clock::now());
  CaptureBuffer buffer;
  buffer.samples.reserve(48000 * 120);
  for (auto _ : state) {
    const auto mono = qz::voice::mix_to_mono(view, 2);
    qz::voice::voice_level_meter(input, meter, buffer, mono, LevelMeter::Clock::now());
    if (buffer.samples.size() >= 48000 * 120) buffer.samples.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_CaptureBlockF32(benchmark::State& state) { capture_block_10ms<float>(state, 0.5, 0.0); }
void BM_CaptureBlockI16(benchmark::State& state) { capture_block_10ms<std::int16_t>(state, 16000.0, 0.0); }
void BM_CaptureBlockU16(benchmark::State& state) { capture_block_10ms<std::uint16_t>(state, 16000.0, 32768.0); }
BENCHMARK(BM_CaptureBlockF32)->Name("capture_block_10ms/f32_48k_stereo");
BENCHMARK(BM_CaptureBlockI16)->Name("capture_block_10ms/i16_48k_stereo");
BENCHMARK(BM_CaptureBlockU16)->Name("capture_block_10ms/u16_48k_stereo");

// The whole recording to 16 kHz and its WAV, as the capture makes them while it records.
void BM_Convert120s(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto recording = sine_block<float>(static_cast<std::size_t>(rate) * 120, 0.5, 0.0);
  for (auto _ : state) {
    qz::voice::RecordingEncoder encoder(rate);
    encoder.append(recording);
    benchmark::DoNotOptimize(std::move(encoder).finish());
  }
}
BENCHMARK(BM_Convert120s)->Name("to_16k_wav_120s")->Arg(48000)->Arg(44100)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
