#pragma once
// The microphone list of the voice settings. The host's devices are asked for on a voice thread
// of its own, one probe at a time and with a time limit, so a sound server that hangs holds up
// neither the caller nor the local server's threads: a probe that does not come back in time
// gives the last list a probe returned (empty before the first).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_host.h"

namespace qz::voice {

class VoiceInput;

// The next capture device whose name can be read, from `next` on; nothing at the end.
std::optional<std::string> input_device_name(const std::vector<std::shared_ptr<platform::CaptureDevice>>& devices,
                                             std::size_t& next);

struct MicList {
  std::vector<std::string> names;  // in the host's order, duplicates kept
  std::string default_name;        // empty without a default device or when its name is unreadable
  std::string current;             // the saved choice when it is one of the names, else empty
};

// Waits for a probe at most the device query limit of the voice settings.
MicList list_microphones(VoiceInput& voice);

}  // namespace qz::voice
