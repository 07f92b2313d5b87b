/*
 * Runs one microphone check on the calling thread: it sees that something can recognise speech,
 * starts the capture on a voice thread, lets it record and hands the recording to recognition. The
 * two threads talk through three channels, in this order: the start report comes back, the stop
 * message goes out, the recording comes back. A step that fails ends the test with an error text.
 */
#include "voice/mic_test.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/stoppable_thread.h"
#include "voice/engine_choice.h"
#include "voice/engine_prepare.h"
#include "voice/float_json.h"
#include "voice/mic_capture.h"
#include "voice/package_check.h"
#include "voice/session_token.h"
#include "voice/voice_input.h"
#include "voice/voice_services.h"
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

constexpr float kSilentPeak = 0.003f;

// The largest absolute value, so -0.5 beside 0.2 gives 0.5. An empty recording gives 0, which the
// caller takes for silence.
float peak_of(const std::vector<float>& samples) {
  float peak = 0;
  for (float x : samples) {
    if (!std::isnan(x)) peak = std::max(peak, std::fabs(x));
  }
  return peak;
}

bool push_to_talk_running(VoiceInput& voice) {
  std::lock_guard lock(voice.state().session.lock);
  return voice.state().session.stop_tx.has_value();
}

}  // namespace

Json mic_test_task(VoiceInput& voice, const RecognitionContext& context, const std::stop_token& stop) {
  const VoiceSettings& settings = voice.settings();
  // Either an installed package or a session token is enough to go on. With neither, the test only
  // starts the package check, and only in a build that has local recognition.
  if (!voice_package_ready_for_talk(voice) && !read_session_token()) {
    if (!local_recognition_built(voice)) return {{"error", kNoLocalRecognition}};
    spawn_package_check(voice, [&voice] { return voice_engine_is_cuda(voice); });
    return {{"error", "голос еще скачивается"}};
  }
  if (push_to_talk_running(voice)) return {{"error", "идет запись"}};

  auto ends = make_channel<StopMessage>();
  auto samples = make_channel<Recording>();
  auto start = make_channel<CaptureStart>();
  const bool capturing = voice.services().start(
      "voice-test-mic", [&voice, stop = std::move(ends.receiver), samples = std::move(samples.sender),
                         start = std::move(start.sender)](std::stop_token halt) mutable {
        mic_capture(voice, std::move(stop), std::move(samples), std::move(start), std::move(halt));
      });
  if (!capturing) return {{"error", "микрофон не ответил"}};

  // The recording time starts after this report, so a slow device does not shorten it.
  const auto report = start.receiver.receive_for(settings.capture_start_wait, stop);
  if (!report) return {{"error", "микрофон не ответил"}};
  if (!report->started()) return {{"error", "микрофон недоступен: " + *report->failure}};

  spawn_warmup(voice, context.http);
  pause_unless_stopped(stop, settings.mic_test_length);
  // The stop has to go out before the wait below, as it is what asks the capture to end and
  // deliver its samples.
  ends.sender.send(StopMessage{});
  // A recording that does not come in time becomes an empty one and ends as the silence error
  // below.
  const Recording recorded = samples.receiver.receive_for(settings.samples_wait, stop).value_or(Recording{});

  const float peak = peak_of(recorded.samples);
  if (peak < kSilentPeak) {
    return {{"error", "микрофон молчит: звук не пришел. Выберите другое устройство"}, {"peak", float_json(peak)}};
  }
  const auto began = std::chrono::steady_clock::now();
  const auto text = recognise(voice, context, recorded.samples, recorded.wav);
  const float took = std::chrono::duration<float>(std::chrono::steady_clock::now() - began).count();
  if (!text) return {{"error", "распознавание не ответило: " + text.error().message}, {"peak", float_json(peak)}};
  // The time is rounded to tenths: 1.26 s becomes 12.6, then 13, then 1.3.
  return {{"peak", float_json(peak)}, {"sec", float_json(std::round(took * 10.0f) / 10.0f)}, {"text", *text}};
}

}  // namespace qz::voice
