// A recording converted to 16 kHz while it is made: the windows of each rate, and block by block
// the same samples and WAV bytes as the whole recording converted at once.
#include "voice/recording_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "voice/wav_encoding.h"

namespace qz::voice {
namespace {

// The recording appended in blocks of `block` samples (all at once when 0).
Recording converted(const std::vector<float>& recorded, std::uint32_t rate, std::size_t block = 0) {
  RecordingEncoder encoder(rate);
  if (block == 0) block = std::max<std::size_t>(recorded.size(), 1);
  for (std::size_t at = 0; at < recorded.size(); at += block) {
    encoder.append(std::span<const float>(recorded).subspan(at, std::min(block, recorded.size() - at)));
  }
  return std::move(encoder).finish();
}

std::vector<float> iota_samples(std::size_t n) {
  std::vector<float> samples(n);
  std::iota(samples.begin(), samples.end(), 0.0f);
  return samples;
}

TEST(RecordingEncoderTest, WindowsOfEachRate) {
  const struct {
    const char* name;
    std::uint32_t rate;
    std::vector<float> input;
    std::vector<float> expected;
  } cases[] = {
      {"16 kHz is kept", 16000, {0.1f, -0.2f, 0.3f}, {0.1f, -0.2f, 0.3f}},
      {"48 kHz averages threes", 48000, {1, 2, 3, 4, 5, 6, 7}, {2, 5}},
      {"8 kHz repeats each sample", 8000, {0.5f, -0.5f}, {0.5f, 0.5f, -0.5f, -0.5f}},
      {"an empty recording", 48000, {}, {}},
      {"fewer samples than a window", 48000, {1, 2}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(converted(c.input, c.rate).samples, c.expected) << c.name;
}

TEST(RecordingEncoderTest, At44100TheWindowsHoldTwoOrThreeSamplesAndCoverTheInputOnce) {
  // Sample k holds k, so each output is the middle of its window and the windows can be read back.
  const auto out = converted(iota_samples(44100), 44100).samples;
  ASSERT_EQ(out.size(), 16000u);
  EXPECT_FLOAT_EQ(out[0], 0.5f);  // [0, 2)
  EXPECT_FLOAT_EQ(out[1], 3.0f);  // [2, 5)
  EXPECT_FLOAT_EQ(out[2], 6.0f);  // [5, 8)
  EXPECT_FLOAT_EQ(out[3], 9.0f);  // [8, 11)
  EXPECT_FLOAT_EQ(out[4], 11.5f); // [11, 13)
  for (std::size_t i = 1; i < out.size(); ++i) {
    const float step = out[i] - out[i - 1];
    ASSERT_TRUE(step >= 2.0f && step <= 3.0f) << i;
  }
}

TEST(RecordingEncoderTest, BlockByBlockIsTheWholeRecordingConvertedAtOnce) {
  const std::uint32_t rates[] = {8000, 16000, 22050, 44100, 48000, 96000};
  const std::size_t blocks[] = {1, 7, 441, 480, 1024};
  for (const auto rate : rates) {
    for (const std::size_t length : {std::size_t{5}, std::size_t{rate / 3 + 11}}) {
      std::vector<float> recorded(length);
      for (std::size_t i = 0; i < length; ++i) recorded[i] = 1.3f * std::sin(static_cast<float>(i) * 0.37f);
      recorded[3] = std::numeric_limits<float>::quiet_NaN();
      const Recording whole = converted(recorded, rate);
      EXPECT_EQ(whole.wav, encode_wav16k(whole.samples)) << rate << " " << length;
      for (const auto block : blocks) {
        const Recording got = converted(recorded, rate, block);
        // Bytes, not values: a not-a-number sample compares unequal to itself.
        EXPECT_EQ(got.wav, whole.wav) << rate << " " << block << " " << length;
        ASSERT_EQ(got.samples.size(), whole.samples.size()) << rate << " " << block << " " << length;
        if (whole.samples.empty()) continue;
        EXPECT_EQ(0, std::memcmp(got.samples.data(), whole.samples.data(), whole.samples.size() * sizeof(float)))
            << rate << " " << block << " " << length;
      }
    }
  }
}

}  // namespace
}  // namespace qz::voice
