/*
 * Builds a whole WAV file in memory: a header computed from the sample count alone, then the
 * samples as little-endian 16-bit values. Because the header needs only the count, it can be made
 * apart from the samples, but that count must match what is appended after it.
 */
#include "voice/wav_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qz::voice {
namespace {

constexpr std::uint32_t kSampleRate = 16000;
constexpr std::uint16_t kBytesPerSample = 2;

void put_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::int16_t pcm16(float x) {
  // clamp would let a not-a-number through, and converting that to an integer is undefined.
  if (std::isnan(x)) return 0;
  // 0.5 gives 16383 and -1 gives -32767, so -32768 never occurs.
  return static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

}  // namespace

std::string wav16k_header(std::size_t samples) {
  const auto data_size = static_cast<std::uint32_t>(samples * kBytesPerSample);
  std::string out;
  out.reserve(44);
  out += "RIFF";
  // Counts the bytes after this field: 16000 samples give 32000 data bytes and 32036 here.
  put_u32(out, 36 + data_size);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // channels
  put_u32(out, kSampleRate);
  put_u32(out, kSampleRate * kBytesPerSample);
  put_u16(out, kBytesPerSample);
  put_u16(out, 16);
  out += "data";
  put_u32(out, data_size);
  return out;
}

void append_pcm16(std::string& out, std::span<const float> samples) {
  std::size_t at = out.size();
  out.resize(at + samples.size() * kBytesPerSample);
  for (const float x : samples) {
    const auto value = static_cast<std::uint16_t>(pcm16(x));
    out[at++] = static_cast<char>(value & 0xFF);
    out[at++] = static_cast<char>(value >> 8);
  }
}

std::string encode_wav16k(std::span<const float> samples) {
  std::string out = wav16k_header(samples.size());
  out.reserve(out.size() + samples.size() * kBytesPerSample);
  append_pcm16(out, samples);
  return out;
}

}  // namespace qz::voice
