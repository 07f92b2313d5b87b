// A recording converted block by block while it is made gives exactly what converting it whole at
// its end gives: the same 16 kHz samples and the same WAV bytes.
#include "voice/recording_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "voice/mic_capture.h"
#include "voice/wav_encoding.h"

namespace qz::voice {
namespace {

std::vector<float> tone(std::size_t n) {
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = 1.3f * std::sin(static_cast<float>(i) * 0.37f);
  if (n > 3) samples[3] = std::numeric_limits<float>::quiet_NaN();
  return samples;
}

TEST(RecordingEncoderTest, BlockByBlockIsTheWholeRecordingConvertedAtItsEnd) {
  const std::uint32_t rates[] = {8000, 16000, 22050, 44100, 48000, 96000};
  const std::size_t blocks[] = {1, 7, 441, 480, 1024};
  for (const auto rate : rates) {
    for (const auto block : blocks) {
      for (const std::size_t length : {std::size_t{0}, std::size_t{5}, std::size_t{rate / 3 + 11}}) {
        const std::vector<float> recorded = tone(length);
        RecordingEncoder encoder(rate);
        for (std::size_t at = 0; at < recorded.size(); at += block) {
          encoder.append(std::span<const float>(recorded).subspan(at, std::min(block, recorded.size() - at)));
        }
        const Recording got = std::move(encoder).finish();
        const std::vector<float> expected = resample_to_16k(recorded, rate);
        ASSERT_EQ(got.samples.size(), expected.size()) << rate << " " << block << " " << length;
        for (std::size_t i = 0; i < expected.size(); ++i) {
          ASSERT_EQ(std::isnan(got.samples[i]), std::isnan(expected[i])) << rate << " " << block << " " << i;
          if (!std::isnan(expected[i])) ASSERT_EQ(got.samples[i], expected[i]) << rate << " " << block << " " << i;
        }
        EXPECT_EQ(got.wav, encode_wav16k(expected)) << rate << " " << block << " " << length;
      }
    }
  }
}

}  // namespace
}  // namespace qz::voice
