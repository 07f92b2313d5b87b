#pragma once
// VoiceSession: the one process-wide record of voice input behind the voice-session lock.

#include <mutex>
#include <string>

namespace qz::voice {

struct VoiceSession {
  // The last status among loading, ready and error with its message; both empty at start.
  std::string last_status;
  std::string last_message;
  // Set while a push-to-talk recording runs.
  bool recording = false;
};

std::mutex& voice_session_lock();
// The record; read or change it only while holding voice_session_lock().
VoiceSession& voice_session();

}  // namespace qz::voice
