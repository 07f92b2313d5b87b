/*
 * Keeps one process-wide event sink behind a mutex; sending works on a copy of it.
 */
#include "voice/voice_events.h"

#include <mutex>

#include "voice/float_json.h"

namespace qz::voice {
namespace {

std::mutex& sink_lock() {
  static std::mutex lock;
  return lock;
}

VoiceEventSink& sink() {
  static VoiceEventSink value;
  return value;
}

}  // namespace

void set_voice_event_sink(VoiceEventSink value) {
  std::lock_guard lock(sink_lock());
  sink() = std::move(value);
}

void send_voice_event(std::string_view event, const Json& payload) {
  // Copied under the lock but called outside it, so a sink may itself send events or set another
  // sink without a deadlock.
  VoiceEventSink send;
  {
    std::lock_guard lock(sink_lock());
    send = sink();
  }
  if (send) send(event, payload);
}

void emit_voice_level(float level) { send_voice_event("voice-level", float_json(level)); }

}  // namespace qz::voice
