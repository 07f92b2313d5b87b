#pragma once
// VoiceInput: the owner of everything voice input runs with. It is built from the voice settings
// and the event sink, holds the state kept between calls, and owns the jobs (VoiceServices) that
// use it; what needs voice input is given a reference to one. Its end stops every job first.

#include <memory>
#include <string_view>

#include "common/json_text.h"
#include "platform/audio_host.h"
#include "voice/voice_events.h"
#include "voice/voice_services.h"
#include "voice/voice_settings.h"
#include "voice/voice_state.h"

namespace qz::voice {

class VoiceInput {
 public:
  explicit VoiceInput(VoiceSettings settings, VoiceEventSink sink = {});
  // Stops every job and waits for them, then ends the speech servers.
  ~VoiceInput();
  VoiceInput(const VoiceInput&) = delete;
  VoiceInput& operator=(const VoiceInput&) = delete;

  const VoiceSettings& settings() const { return settings_; }
  VoiceServices& services() { return services_; }
  VoiceState& state() { return state_; }

  // The audio host in force: the settings' one, else the platform's.
  std::shared_ptr<platform::AudioHost> audio_host() const;

  // Sends the event with its payload when there is a sink. Any thread.
  void send_event(std::string_view event, const Json& payload) const;

 private:
  const VoiceSettings settings_;
  const VoiceEventSink sink_;
  VoiceState state_;
  // Last, so that its jobs have ended before the state they use goes.
  VoiceServices services_;
};

}  // namespace qz::voice
