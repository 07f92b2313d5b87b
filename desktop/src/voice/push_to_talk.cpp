#include "voice/push_to_talk.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/stoppable_thread.h"
#include "voice/engine_choice.h"
#include "voice/engine_prepare.h"
#include "voice/package_check.h"
#include "voice/session_token.h"
#include "voice/speech_server.h"
#include "voice/voice_log.h"
#include "voice/voice_services.h"
#include "voice/voice_session.h"
#include "voice/voice_settings.h"
#include "voice/voice_status.h"

namespace qz::voice {
namespace {

// The recording goes on this long after the release.
constexpr std::chrono::milliseconds kReleaseTail{500};
// 0.4 s at 16 kHz: anything shorter is not sent for recognition.
constexpr std::size_t kShortestRecording = 6400;

constexpr std::string_view kDownloadPrefix = "Скачиваю ";
constexpr std::string_view kDownloadSuffix = ", один раз";

}  // namespace

std::string voice_wait_message(std::string_view remembered_status, std::string_view remembered_message) {
  std::string detail;
  if (remembered_status == "loading") {
    std::string_view progress = remembered_message;
    while (progress.starts_with(kDownloadPrefix)) progress.remove_prefix(kDownloadPrefix.size());
    while (progress.ends_with(kDownloadSuffix)) progress.remove_suffix(kDownloadSuffix.size());
    detail = " (" + std::string(progress) + ")";
  }
  return "Голос еще скачивается" + detail + ". Пока напишите вопрос";
}

void clear_recording_channels() {
  std::optional<StopSender> stop;
  std::optional<SamplesReceiver> samples;
  std::optional<RecordingTail> tail;
  {
    std::lock_guard lock(voice_session_lock());
    stop = std::exchange(voice_session().stop_tx, std::nullopt);
    samples = std::exchange(voice_session().samples_rx, std::nullopt);
    tail = std::exchange(voice_session().tail, std::nullopt);
  }
  // The ends are dropped here, after the lock is let go.
}

void talk_press(const RecognitionContext& context) {
  if (!voice_package_ready_for_talk() && !read_session_token()) {
    if (!local_recognition_built()) {
      emit_voice_status("wait", kNoLocalRecognitionWait);
      return;
    }
    // Read before the check starts: its first failure replaces the remembered download status.
    const auto [status, message] = last_voice_status();
    spawn_package_check(voice_engine_is_cuda);
    emit_voice_status("wait", voice_wait_message(status, message));
    return;
  }
  auto stop = make_channel<StopMessage>();
  auto samples = make_channel<Recording>();
  auto start = make_channel<CaptureStart>();
  {
    std::lock_guard lock(voice_session_lock());
    VoiceSession& session = voice_session();
    if (session.stop_tx) return;
    if (session.tail) {
      // Pressed again within the last release's tail: the same recording goes on.
      session.stop_tx = std::move(session.tail->stop);
      session.samples_rx = std::move(session.tail->samples);
      session.tail.reset();
      return;
    }
    session.stop_tx = std::move(stop.sender);
    session.samples_rx = std::move(samples.receiver);
  }
  const bool capturing = voice_services().start(
      "mic", [stop = std::move(stop.receiver), samples = std::move(samples.sender),
              start = std::move(start.sender)](std::stop_token halt) mutable {
        mic_thread_entry(std::move(stop), std::move(samples), std::move(start), halt);
      });
  if (!capturing) {
    clear_recording_channels();
    emit_voice_status("error", "микрофон не запустился");
    return;
  }
  const auto report = start.receiver.receive_for(voice_settings().capture_start_wait);
  if (report && report->started()) {
    note_server_use();
    emit_voice_status("rec", "");
    // What the recording's end needs besides the recording loads while the player speaks.
    if (!voice_services().start("voice-prepare-text", [context](std::stop_token) { prepare_recognition(context); })) {
      voice_log("recognition prepare: no thread");
    }
    if (!read_session_token() || last_cloud_failed()) {
      if (!voice_services().start("voice-prepare", [http = context.http](std::stop_token stop) { engine_prepare_thread(http, stop); })) {
        voice_log("engine prepare: no thread");
      }
    }
    return;
  }
  clear_recording_channels();
  if (report) {
    emit_voice_status("error", "микрофон недоступен: " + *report->failure);
  } else {
    emit_voice_status("error", "микрофон не ответил. Выберите другой в настройках");
  }
}

void spawn_recording_finish(const RecognitionContext& context) {
  const auto released = std::chrono::steady_clock::now();
  std::optional<StopSender> stop;
  std::optional<SamplesReceiver> samples;
  std::uint64_t release = 0;
  {
    std::lock_guard lock(voice_session_lock());
    VoiceSession& session = voice_session();
    stop = std::exchange(session.stop_tx, std::nullopt);
    samples = std::exchange(session.samples_rx, std::nullopt);
    if (stop && samples) {
      release = ++session.releases;
      session.tail = RecordingTail{std::move(*stop), std::move(*samples), release};
    }
  }
  if (!release) return;  // no recording runs; what one slot held is dropped
  const bool finishing = voice_services().start(
      "voice-finish",
      [context, release, released](std::stop_token halt) { recording_finish_thread(halt, context, release, released); });
  if (!finishing) {
    clear_recording_channels();
    // The capture ends with its dropped sender; the pages leave the recording screen.
    voice_log("recording end: no thread");
    emit_voice_status("short", "");
  }
}

void mic_thread_entry(StopReceiver stop, SamplesSender samples, StartSender start, std::stop_token halt) {
  mic_capture(std::move(stop), std::move(samples), std::move(start), std::move(halt));
}

void engine_prepare_thread(std::shared_ptr<net::HttpClient> http, const std::stop_token& stop) {
  spawn_engine_start(stop);
  spawn_warmup(std::move(http));
}

void recording_finish_thread(const std::stop_token& halt, RecognitionContext context, std::uint64_t release,
                             std::chrono::steady_clock::time_point released) {
  // The tail counts from the release, not from this thread's start.
  const auto left = released + kReleaseTail - std::chrono::steady_clock::now();
  if (left > std::chrono::steady_clock::duration::zero()) {
    pause_unless_stopped(halt, std::chrono::ceil<std::chrono::milliseconds>(left));
  }
  std::optional<RecordingTail> tail;
  {
    std::lock_guard lock(voice_session_lock());
    VoiceSession& session = voice_session();
    // Another press took the recording back; its own release ends it.
    if (!session.tail || session.tail->release != release) return;
    tail = std::exchange(session.tail, std::nullopt);
  }
  tail->stop.send(StopMessage{});
  const Recording recording = tail->samples.receive_for(voice_settings().samples_wait, halt).value_or(Recording{});
  if (recording.samples.size() < kShortestRecording) {
    emit_voice_status("short", "");
    return;
  }
  emit_voice_status("recog", "");
  const auto text = recognise(context, recording.samples, recording.wav);
  if (!text) {
    emit_voice_status("error", "распознавание не ответило: " + text.error().message);
  } else if (!text->empty()) {
    emit_voice_status("text", *text);
  } else {
    emit_voice_status("empty", "");
  }
}

}  // namespace qz::voice
