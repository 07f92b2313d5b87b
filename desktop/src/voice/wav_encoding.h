#pragma once
// Recordings as they are sent for recognition: 16-bit PCM WAV, mono, 16 kHz.

#include <cstddef>
#include <span>
#include <string>

namespace qz::voice {

// The 44-byte header and one signed 16-bit sample per input sample: clamped to [-1, 1], times
// 32767 and cut toward zero; not-a-number gives 0.
std::string encode_wav16k(std::span<const float> samples);

// The parts of encode_wav16k: the header of a WAV of `samples` samples, and the samples appended
// to `out` as it writes them.
std::string wav16k_header(std::size_t samples);
void append_pcm16(std::string& out, std::span<const float> samples);

}  // namespace qz::voice
