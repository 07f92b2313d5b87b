/*
 * Joins voice input and the windows in both directions: an adapter turns the host's voice calls
 * into calls on one shared voice input, and a sink carries voice events out to the windows. The
 * sink comes first, since voice input is built with it; the adapter is then made over that voice
 * input.
 */
#include "app/app_voice.h"

#include <utility>

#include "voice/push_to_talk.h"
#include "voice/speech_server.h"
#include "voice/voice_start.h"
#include "voice/voice_status.h"

namespace qz {
namespace {

class AppVoice final : public host::VoiceControl {
 public:
  AppVoice(std::shared_ptr<voice::VoiceInput> voice, voice::RecognitionContext context)
      : voice_(std::move(voice)), context_(std::move(context)) {}

  void start_voice_threads() override { voice::start_voice_threads(*voice_); }
  void stop_voice_servers() override { voice::stop_voice_servers(*voice_); }
  void replay_voice_status() override { voice::replay_voice_status(*voice_); }
  void talk_press() override { voice::talk_press(*voice_, context_); }
  void spawn_recording_finish() override { voice::spawn_recording_finish(*voice_, context_); }

 private:
  const std::shared_ptr<voice::VoiceInput> voice_;
  // The press and the finish of a recording both get this one context.
  const voice::RecognitionContext context_;
};

}  // namespace

// The sink captures `events` by reference, so it can be made before a host is attached and still
// reach the windows afterwards.
voice::VoiceEventSink app_voice_events(const host::WindowEvents& events) {
  // Called from any voice thread.
  return [&events](std::string_view event, const Json& payload) { events.emit(event, payload); };
}

std::unique_ptr<host::VoiceControl> make_app_voice(std::shared_ptr<voice::VoiceInput> voice,
                                                   voice::RecognitionContext context) {
  return std::make_unique<AppVoice>(std::move(voice), std::move(context));
}

}  // namespace qz
