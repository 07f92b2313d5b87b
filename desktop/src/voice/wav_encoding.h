#pragma once
// Recordings as they are sent for recognition: 16-bit PCM WAV, mono, 16 kHz.

#include <span>
#include <string>

namespace qz::voice {

// The 44-byte header and one signed 16-bit sample per input sample: clamped to [-1, 1], times
// 32767 and cut toward zero; not-a-number gives 0.
std::string encode_wav16k(std::span<const float> samples);

}  // namespace qz::voice
