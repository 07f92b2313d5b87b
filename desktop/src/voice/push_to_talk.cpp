/*
 * Turns a press and a release of the talk hotkey into one recording and its recognised text. The
 * press puts the near ends of the stop and samples channels into the session slots and runs the
 * capture on its own thread; the release moves those ends into a tail, which a finishing thread
 * later uses to stop the capture, collect the recording and have it recognised. Slots and tail are
 * shared between these threads and are touched only under the session lock, while waits, sends and
 * status messages happen outside it.
 */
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
#include "voice/voice_input.h"
#include "voice/voice_log.h"
#include "voice/voice_services.h"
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

// With the status "loading" and the message "Скачиваю X 40%, один раз" the detail becomes " (X
// 40%)"; with another status the brackets are left out altogether.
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

// Emptying the tail matters as much as emptying the slots: a finishing thread that wakes later
// finds no tail and returns without sending a status.
void clear_recording_channels(VoiceInput& voice) {
  std::optional<StopSender> stop;
  std::optional<SamplesReceiver> samples;
  std::optional<RecordingTail> tail;
  {
    std::lock_guard lock(voice.state().session.lock);
    stop = std::exchange(voice.state().session.stop_tx, std::nullopt);
    samples = std::exchange(voice.state().session.samples_rx, std::nullopt);
    tail = std::exchange(voice.state().session.tail, std::nullopt);
  }
  // The ends are dropped here, after the lock is let go.
}

void talk_press(VoiceInput& voice, const RecognitionContext& context) {
  // A session token alone is enough to record, since the web service can then recognise the speech
  // without a local package.
  if (!voice_package_ready_for_talk(voice) && !read_session_token()) {
    if (!local_recognition_built(voice)) {
      emit_voice_status(voice, "wait", kNoLocalRecognitionWait);
      return;
    }
    // Read before the check starts: its first failure replaces the remembered download status.
    const auto [status, message] = last_voice_status(voice);
    spawn_package_check(voice, [&voice] { return voice_engine_is_cuda(voice); });
    emit_voice_status(voice, "wait", voice_wait_message(status, message));
    return;
  }
  // Made before the lock is taken; when an early return below finds them not needed, they are
  // simply dropped.
  auto stop = make_channel<StopMessage>();
  auto samples = make_channel<Recording>();
  auto start = make_channel<CaptureStart>();
  {
    std::lock_guard lock(voice.state().session.lock);
    VoiceSession& session = voice.state().session;
    // A filled stop slot means a recording is running, so a repeated press changes nothing.
    if (session.stop_tx) return;
    if (session.tail) {
      // Pressed again within the last release's tail: the same recording goes on.
      session.stop_tx = std::move(session.tail->stop);
      session.samples_rx = std::move(session.tail->samples);
      session.tail.reset();
      return;
    }
    // Filled before the capture thread starts, so that a release coming while this call still
    // waits for the start report finds a recording to end.
    session.stop_tx = std::move(stop.sender);
    session.samples_rx = std::move(samples.receiver);
  }
  const bool capturing =
      voice.services().start("mic", [&voice, stop = std::move(stop.receiver), samples = std::move(samples.sender),
                                     start = std::move(start.sender)](std::stop_token halt) mutable {
        mic_thread_entry(voice, std::move(stop), std::move(samples), std::move(start), halt);
      });
  // Without a capture thread the slots must be emptied again, or the filled stop slot would make a
  // later press return as if a recording were running.
  if (!capturing) {
    clear_recording_channels(voice);
    emit_voice_status(voice, "error", "микрофон не запустился");
    return;
  }
  // Three outcomes follow: a report of success, a report carrying the failure's text, and no
  // report within the wait. The last two share the clean-up below and differ only in the message.
  const auto report = start.receiver.receive_for(voice.settings().capture_start_wait);
  if (report && report->started()) {
    note_server_use(voice);
    emit_voice_status(voice, "rec", "");
    // What the recording's end needs besides the recording loads while the player speaks.
    if (!voice.services().start("voice-prepare-text",
                                [&voice, context](std::stop_token) { prepare_recognition(voice, context); })) {
      voice_log("recognition prepare: no thread");
    }
    // The local engine is brought up early only when it is likely to be needed: nobody is signed
    // in, or the last web attempt failed.
    if (!read_session_token() || last_cloud_failed(voice)) {
      if (!voice.services().start("voice-prepare", [&voice, http = context.http](std::stop_token stop) {
            engine_prepare_thread(voice, http, stop);
          })) {
        voice_log("engine prepare: no thread");
      }
    }
    return;
  }
  clear_recording_channels(voice);
  if (report) {
    emit_voice_status(voice, "error", "микрофон недоступен: " + *report->failure);
  } else {
    emit_voice_status(voice, "error", "микрофон не ответил. Выберите другой в настройках");
  }
}

void spawn_recording_finish(VoiceInput& voice, const RecognitionContext& context) {
  const auto released = std::chrono::steady_clock::now();
  std::optional<StopSender> stop;
  std::optional<SamplesReceiver> samples;
  std::uint64_t release = 0;
  {
    std::lock_guard lock(voice.state().session.lock);
    VoiceSession& session = voice.state().session;
    stop = std::exchange(session.stop_tx, std::nullopt);
    samples = std::exchange(session.samples_rx, std::nullopt);
    if (stop && samples) {
      release = ++session.releases;
      // The number tells one release from the next. Release 1 at 0 ms, a press at 200 ms and
      // release 2 at 300 ms leave two finishing threads: the first wakes at 500 ms, sees number 2
      // in the tail and returns; the second ends the recording at 800 ms.
      session.tail = RecordingTail{std::move(*stop), std::move(*samples), release};
    }
  }
  if (!release) return;  // no recording runs; what one slot held is dropped
  const bool finishing =
      voice.services().start("voice-finish", [&voice, context, release, released](std::stop_token halt) {
        recording_finish_thread(voice, halt, context, release, released);
      });
  if (!finishing) {
    clear_recording_channels(voice);
    // The capture ends with its dropped sender; the pages leave the recording screen.
    voice_log("recording end: no thread");
    emit_voice_status(voice, "short", "");
  }
}

void mic_thread_entry(VoiceInput& voice, StopReceiver stop, SamplesSender samples, StartSender start,
                      std::stop_token halt) {
  mic_capture(voice, std::move(stop), std::move(samples), std::move(start), std::move(halt));
}

void engine_prepare_thread(VoiceInput& voice, std::shared_ptr<net::HttpClient> http, const std::stop_token& stop) {
  spawn_engine_start(voice, stop);
  spawn_warmup(voice, std::move(http));
}

void recording_finish_thread(VoiceInput& voice, const std::stop_token& halt, RecognitionContext context,
                             std::uint64_t release, std::chrono::steady_clock::time_point released) {
  // The tail counts from the release, not from this thread's start.
  const auto left = released + kReleaseTail - std::chrono::steady_clock::now();
  if (left > std::chrono::steady_clock::duration::zero()) {
    pause_unless_stopped(halt, std::chrono::ceil<std::chrono::milliseconds>(left));
  }
  std::optional<RecordingTail> tail;
  {
    std::lock_guard lock(voice.state().session.lock);
    VoiceSession& session = voice.state().session;
    // Another press took the recording back; its own release ends it.
    if (!session.tail || session.tail->release != release) return;
    tail = std::exchange(session.tail, std::nullopt);
  }
  tail->stop.send(StopMessage{});
  // No recording within the wait counts as an empty one, which the length check below reports as
  // "short".
  const Recording recording = tail->samples.receive_for(voice.settings().samples_wait, halt).value_or(Recording{});
  if (recording.samples.size() < kShortestRecording) {
    emit_voice_status(voice, "short", "");
    return;
  }
  emit_voice_status(voice, "recog", "");
  // The capture already made the WAV, so it is passed along instead of being encoded again.
  const auto text = recognise(voice, context, recording.samples, recording.wav);
  if (!text) {
    emit_voice_status(voice, "error", "распознавание не ответило: " + text.error().message);
  } else if (!text->empty()) {
    emit_voice_status(voice, "text", *text);
  } else {
    emit_voice_status(voice, "empty", "");
  }
}

}  // namespace qz::voice
