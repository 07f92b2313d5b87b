#include "voice/voice_session.h"

namespace qz::voice {

std::mutex& voice_session_lock() {
  static std::mutex lock;
  return lock;
}

VoiceSession& voice_session() {
  static VoiceSession record;
  return record;
}

}  // namespace qz::voice
