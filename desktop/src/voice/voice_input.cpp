/*
 * Ties the jobs' lifetime to the object and covers an unset audio host or sink.
 */
#include "voice/voice_input.h"

#include <utility>

namespace qz::voice {

VoiceInput::VoiceInput(VoiceSettings settings, VoiceEventSink sink)
    : settings_(std::move(settings)), sink_(std::move(sink)) {}

// Settings, sink and state are all still alive here, so jobs may use them until they end.
VoiceInput::~VoiceInput() { services_.stop(); }

std::shared_ptr<platform::AudioHost> VoiceInput::audio_host() const {
  return settings_.audio_host ? settings_.audio_host : platform::system_audio_host();
}

void VoiceInput::send_event(std::string_view event, const Json& payload) const {
  if (sink_) sink_(event, payload);
}

}  // namespace qz::voice
