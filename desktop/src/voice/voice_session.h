#pragma once
// VoiceSession: the one process-wide record of voice input behind the voice-session lock.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "voice/mic_capture.h"

namespace qz::voice {

// A released recording during the half-second after its release, while the capture still records.
struct RecordingTail {
  StopSender stop;
  SamplesReceiver samples;
  std::uint64_t release = 0;  // which release it waits for
};

struct VoiceSession {
  // The last status among loading, ready and error with its message; both empty at start.
  std::string last_status;
  std::string last_message;
  // The running push-to-talk recording's stop sender and samples receiver; empty when none runs.
  std::optional<StopSender> stop_tx;
  std::optional<SamplesReceiver> samples_rx;
  // The recording whose release tail runs; a press meanwhile puts it back into the slots above.
  std::optional<RecordingTail> tail;
  std::uint64_t releases = 0;
};

std::mutex& voice_session_lock();
// The record; read or change it only while holding voice_session_lock().
VoiceSession& voice_session();

}  // namespace qz::voice
