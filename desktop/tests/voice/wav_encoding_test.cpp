/*
 * Checks the WAV encoder byte for byte against a header built independently here, then decodes the
 * samples that follow its 44 bytes. Together the tests fix the header fields, the float to 16-bit
 * conversion and the byte order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "voice/wav_encoding.h"

namespace qz::voice {
namespace {

std::string header(std::uint32_t data_size) {
  auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  };
  using namespace std::string_literals;
  // The s suffix keeps the embedded zero bytes, which a plain C string would cut off. The RIFF
  // size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data.
  return "RIFF"s + u32(36 + data_size) + "WAVEfmt "s + "\x10\0\0\0"s + "\x01\0"s + "\x01\0"s +
         "\x80\x3E\0\0"s + "\x00\x7D\0\0"s + "\x02\0"s + "\x10\0"s + "data"s + u32(data_size);
}

std::vector<std::int16_t> samples_of(const std::string& wav) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
    // Without the unsigned casts, a low byte such as 0xFF could sign-extend and overwrite the high
    // byte.
    out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(wav[i]) |
                                            (static_cast<unsigned char>(wav[i + 1]) << 8)));
  }
  return out;
}

TEST(WavEncoding, EmptyRecordingIsTheHeaderAlone) {
  EXPECT_EQ(encode_wav16k({}), header(0));
}

TEST(WavEncoding, ClampsScalesAndCutsTowardZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in = {1.5f, -2.0f, std::nanf(""), 1.0f, -1.0f, 0.5f, -0.5f, 0.99999f, -0.99999f,
                                 1e-5f, -1e-5f, inf, -inf, 0.0f};
  // Scaling is by 32767, so 0.5 gives 16383.5 and is cut to 16383; -32768 never appears, and NaN
  // becomes 0.
  const std::vector<std::int16_t> out = {32767, -32767, 0, 32767, -32767, 16383, -16383, 32766, -32766,
                                         0, 0, 32767, -32767, 0};
  const std::string wav = encode_wav16k(in);
  ASSERT_EQ(wav.size(), 44 + 2 * in.size());
  EXPECT_EQ(wav.substr(0, 44), header(static_cast<std::uint32_t>(2 * in.size())));
  EXPECT_EQ(samples_of(wav), out);
}

TEST(WavEncoding, SamplesAreLittleEndian) {
  const std::vector<float> in = {0.5f, -1.0f};  // 0x3FFF, -0x7FFF
  const std::string wav = encode_wav16k(in);
  // Compares raw bytes, since samples_of assumes this order itself; -0x7FFF is 0x8001, stored as
  // 01 80.
  EXPECT_EQ(wav.substr(44), std::string("\xFF\x3F\x01\x80", 4));
}

}  // namespace
}  // namespace qz::voice
