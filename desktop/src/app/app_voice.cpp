#include "app/app_voice.h"

#include <mutex>
#include <optional>

#include "voice/push_to_talk.h"
#include "voice/speech_server.h"
#include "voice/voice_start.h"
#include "voice/voice_status.h"

namespace qz {
namespace {

std::mutex& recognition_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<voice::RecognitionContext>& recognition_cell() {
  static std::optional<voice::RecognitionContext> cell;
  return cell;
}

std::optional<voice::RecognitionContext> recognition_context() {
  std::lock_guard lock(recognition_lock());
  return recognition_cell();
}

class AppVoice final : public host::VoiceControl {
 public:
  void start_voice_threads() override { voice::start_voice_threads(); }
  void stop_voice_servers() override { voice::stop_voice_servers(); }
  void replay_voice_status() override { voice::replay_voice_status(); }
  void talk_press() override {
    if (const auto context = recognition_context()) voice::talk_press(*context);
  }
  void spawn_recording_finish() override {
    if (const auto context = recognition_context()) voice::spawn_recording_finish(*context);
  }
};

}  // namespace

std::unique_ptr<host::VoiceControl> make_app_voice(const host::WindowEvents& events) {
  // Called from any voice thread.
  voice::set_voice_event_sink([&events](std::string_view event, const Json& payload) { events.emit(event, payload); });
  return std::make_unique<AppVoice>();
}

void set_app_voice_recognition(voice::RecognitionContext context) {
  std::lock_guard lock(recognition_lock());
  recognition_cell() = std::move(context);
}

}  // namespace qz
