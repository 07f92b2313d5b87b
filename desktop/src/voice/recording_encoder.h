#pragma once
// A recording converted while it is made: the device's mono samples go in block by block, and
// every 16 kHz sample whose window has arrived is made and encoded at once, so that the end of
// the recording leaves only its last blocks to convert. The 16 kHz samples are box averages over
// windows of rate / 16000 device samples above that rate, repeated samples below it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qz::voice {

// A finished recording: 16 kHz mono samples and their WAV, as encode_wav16k writes it.
struct Recording {
  std::vector<float> samples;
  std::string wav;
};

class RecordingEncoder {
 public:
  explicit RecordingEncoder(std::uint32_t rate);

  // Mono samples at the device's rate, in the order recorded.
  void append(std::span<const float> mono);
  // The whole recording, the same however it was cut into blocks, and its WAV.
  Recording finish() &&;

 private:
  // Makes the 16 kHz samples whose windows lie within the device samples so far; `last`: also
  // those that the recording's end cuts short.
  void convert(bool last);

  std::uint32_t rate_;
  double ratio_;
  std::vector<float> device_;
  std::vector<float> samples_;
  std::string pcm_;
};

}  // namespace qz::voice
