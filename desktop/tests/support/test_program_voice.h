#pragma once
// Voice input of the test program, from the JSON file named by QZ_TEST_VOICE:
//   fake_server          the fake speech server's program
//   packages             ["cpu", "cuda"]: engines whose package is made present at start
//   cuda_driver          whether the CUDA driver counts as installed (false when missing)
//   cuda_driver_file     instead: the driver counts as installed while this file exists
//   remembered_status    [status, message]: the remembered voice status at start, as windowed
//                        start-up leaves it
//   capture_start_wait_ms, mic_test_length_ms, retry_pause_ms   shorter waits
//   status_log           a file that gets "status<TAB>message" and a line feed for every voice
//                        status the program emits
//   status_time_log      a file that gets "status<TAB>milliseconds since 1970" and a line feed
//                        for every voice status, taken as it is emitted
//   microphones          [{name, rate, channels, level, block_frames}]: devices of a scripted
//                        audio host that feed a block of a steady level every 10 ms while they
//                        record, of rate / 100 frames unless block_frames says otherwise
//   system_audio         true: the platform's own audio host instead of the scripted one
//   default_microphone   index of the default device; none when missing or null
//   stream_log           a file that gets the device's name and a line feed whenever a stream
//                        of it starts recording, of the scripted or the platform's host
//   listing_hangs        true: listing the devices never ends

#include <filesystem>
#include <functional>

#include "voice/voice_input.h"
#include "voice/voice_settings.h"

namespace qz::testing {

// The voice input the configuration asks for: the settings it is built from, and what is done to
// it once it is built.
struct TestVoice {
  voice::VoiceSettings settings;
  std::function<void(voice::VoiceInput&)> prepare;
};

// Reads the configuration before the program starts; throws when it cannot be read.
TestVoice read_test_voice_config(const std::filesystem::path& config);

}  // namespace qz::testing
