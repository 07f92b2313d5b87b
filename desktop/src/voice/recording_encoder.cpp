#include "voice/recording_encoder.h"

#include <algorithm>

#include "voice/wav_encoding.h"

namespace qz::voice {

RecordingEncoder::RecordingEncoder(std::uint32_t rate) : rate_(rate), ratio_(static_cast<double>(rate) / 16000.0) {}

void RecordingEncoder::append(std::span<const float> mono) {
  device_.insert(device_.end(), mono.begin(), mono.end());
  convert(false);
}

// Sample i averages the device samples from i * ratio up to (i + 1) * ratio (at least one), of
// which there are n / ratio. A window that ends within the samples at hand comes out the same
// whatever follows it; at the end the last ones are cut there.
void RecordingEncoder::convert(bool last) {
  const std::size_t from = samples_.size();
  const std::size_t available = device_.size();
  if (rate_ == 16000) {
    samples_.insert(samples_.end(), device_.begin() + static_cast<std::ptrdiff_t>(from), device_.end());
  } else {
    const auto count = static_cast<std::size_t>(static_cast<double>(available) / ratio_);
    for (std::size_t i = samples_.size(); i < count; ++i) {
      const auto a = static_cast<std::size_t>(static_cast<double>(i) * ratio_);
      const auto b = static_cast<std::size_t>(static_cast<double>(i + 1) * ratio_);
      if (b > available && !last) break;
      const std::size_t e = std::max(std::min(b, available), a + 1);
      float sum = 0;
      for (std::size_t k = a; k < e; ++k) sum += device_[k];
      samples_.push_back(sum / static_cast<float>(e - a));
    }
  }
  append_pcm16(pcm_, std::span<const float>(samples_).subspan(from));
}

Recording RecordingEncoder::finish() && {
  convert(true);
  Recording recording;
  recording.wav = wav16k_header(samples_.size()) + pcm_;
  recording.samples = std::move(samples_);
  return recording;
}

}  // namespace qz::voice
