#include "voice/mic_test.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "common/utf8.h"
#include "voice/engine_choice.h"
#include "voice/engine_prepare.h"
#include "voice/float_json.h"
#include "voice/mic_capture.h"
#include "voice/mic_choice.h"
#include "voice/package_check.h"
#include "voice/session_token.h"
#include "voice/voice_session.h"
#include "voice/voice_settings.h"

namespace qz::voice {
namespace {

constexpr float kSilentPeak = 0.003f;

// A name the pages can be given: readable and valid UTF-8.
std::optional<std::string> readable_name(const platform::CaptureDevice& device) {
  auto name = device.name();
  if (!name || !is_valid_utf8(*name)) return std::nullopt;
  return std::move(*name);
}

float peak_of(const std::vector<float>& samples) {
  float peak = 0;
  for (float x : samples) {
    if (!std::isnan(x)) peak = std::max(peak, std::fabs(x));
  }
  return peak;
}

bool push_to_talk_running() {
  std::lock_guard lock(voice_session_lock());
  return voice_session().stop_tx.has_value();
}

}  // namespace

Json mic_test_task(const RecognitionContext& context) {
  const VoiceSettings& settings = voice_settings();
  if (!voice_package_ready_for_talk() && !read_session_token()) {
    spawn_package_check(voice_engine_is_cuda);
    return {{"error", "голос еще скачивается"}};
  }
  if (push_to_talk_running()) return {{"error", "идет запись"}};

  auto stop = make_channel<StopMessage>();
  auto samples = make_channel<std::vector<float>>();
  auto start = make_channel<CaptureStart>();
  std::thread(mic_capture, std::move(stop.receiver), std::move(samples.sender), std::move(start.sender)).detach();

  const auto report = start.receiver.receive_for(settings.capture_start_wait);
  if (!report) return {{"error", "микрофон не ответил"}};
  if (!report->started()) return {{"error", "микрофон недоступен: " + *report->failure}};

  spawn_warmup(context.http);
  std::this_thread::sleep_for(settings.mic_test_length);
  stop.sender.send(StopMessage{});
  const auto recorded = samples.receiver.receive_for(settings.samples_wait).value_or(std::vector<float>{});

  const float peak = peak_of(recorded);
  if (peak < kSilentPeak) {
    return {{"error", "микрофон молчит: звук не пришел. Выберите другое устройство"}, {"peak", float_json(peak)}};
  }
  const auto began = std::chrono::steady_clock::now();
  const auto text = recognise(context, recorded);
  const float took = std::chrono::duration<float>(std::chrono::steady_clock::now() - began).count();
  if (!text) return {{"error", "распознавание не ответило: " + text.error().message}, {"peak", float_json(peak)}};
  return {{"peak", float_json(peak)}, {"sec", float_json(std::round(took * 10.0f) / 10.0f)}, {"text", *text}};
}

std::optional<std::string> input_device_name(const std::vector<std::shared_ptr<platform::CaptureDevice>>& devices,
                                             std::size_t& next) {
  while (next < devices.size()) {
    if (auto name = readable_name(*devices[next++])) return name;
  }
  return std::nullopt;
}

MicList list_microphones() {
  const auto host = voice_audio_host();
  MicList list;
  if (const auto devices = host->capture_devices()) {
    std::size_t next = 0;
    while (auto name = input_device_name(*devices, next)) list.names.push_back(std::move(*name));
  }
  if (const auto device = host->default_capture_device()) list.default_name = readable_name(*device).value_or("");
  const std::string saved = saved_mic_choice();
  if (std::find(list.names.begin(), list.names.end(), saved) != list.names.end()) list.current = saved;
  return list;
}

}  // namespace qz::voice
