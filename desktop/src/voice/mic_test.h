#pragma once
// The microphone test of the voice settings (four seconds of recording, the loudest sample, and
// what recognition heard) and the microphone list.

#include <optional>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "platform/audio_host.h"
#include "voice/recognition.h"

namespace qz::voice {

// Blocking task: one of {error}, {error, peak} or {peak, sec, text}.
Json mic_test_task(const RecognitionContext& context);

// The next capture device whose name can be read, from `next` on; nothing at the end.
std::optional<std::string> input_device_name(const std::vector<std::shared_ptr<platform::CaptureDevice>>& devices,
                                             std::size_t& next);

struct MicList {
  std::vector<std::string> names;  // in the host's order, duplicates kept
  std::string default_name;        // empty without a default device or when its name is unreadable
  std::string current;             // the saved choice when it is one of the names, else empty
};

MicList list_microphones();

}  // namespace qz::voice
