#include "server/routes/voice_routes.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <thread>

#include "main/app_state.h"
#include "platform/file_write.h"
#include "server/http/blocking_pool.h"
#include "server/http/responses.h"
#include "common/unicode_text.h"
#include "voice/engine_choice.h"
#include "voice/engine_switch.h"
#include "voice/mic_choice.h"
#include "voice/mic_test.h"
#include "voice/recognition.h"
#include "voice/voice_log.h"
#include "voice/voice_package.h"
#include "voice/voice_status.h"

namespace qz::server {

std::vector<float> raw_float_samples(std::string_view body) {
  std::vector<float> samples(body.size() / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data() + 4 * i);
    const std::uint32_t bits = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
                               std::uint32_t{bytes[3]} << 24;
    samples[i] = std::bit_cast<float>(bits);
  }
  return samples;
}

HttpResponse handle_voice_status(AppState&, const HttpRequest&) {
  const auto [status, message] = voice::last_voice_status();
  const bool nvidia = voice::cuda_driver_present();
  const bool gpu = voice::voice_engine_is_cuda();
  const bool cuda_ready = voice::voice_package_installed(true);
  const bool switching = voice::engine_switch_running();
  return json_response(Json{{"cuda_ready", cuda_ready},
                            {"gpu", gpu},
                            {"nvidia", nvidia},
                            {"state", status},
                            {"switching", switching},
                            {"text", message}});
}

HttpResponse handle_voice_stt(AppState& state, const HttpRequest& request) {
  auto task = blocking_pool().submit(
      [context = voice::RecognitionContext{state.http, state.law_data_dir, state.remote_base}, samples = raw_float_samples(request.body)]() mutable {
        return voice::transcribe_task(context, std::move(samples));
      });
  try {
    const auto text = task.get();
    if (!text) return json_error_response(503, text.error().message);
    return json_response(Json{{"text", *text}});
  } catch (...) {
    return json_error_response(500, "voice");
  }
}

HttpResponse handle_voice_mics(AppState&, const HttpRequest&) {
  const voice::MicList mics = voice::list_microphones();
  return json_response(Json{{"current", mics.current}, {"default", mics.default_name}, {"list", mics.names}});
}

HttpResponse handle_voice_mic(AppState&, const HttpRequest& request) {
  const std::string name(trim_unicode_white_space(request.body));
  (void)platform::write_whole_file(voice::mic_file(), name);
  voice::voice_log("mic set: " + name);
  return json_response(Json{{"ok", true}});
}

HttpResponse handle_voice_test(AppState& state, const HttpRequest&) {
  auto task = blocking_pool().submit([context = voice::RecognitionContext{state.http, state.law_data_dir, state.remote_base}] {
    return voice::mic_test_task(context);
  });
  try {
    return json_response(task.get());
  } catch (...) {
    return json_response(Json{{"error", "voice"}});
  }
}

HttpResponse handle_voice_engine(AppState&, const HttpRequest& request) {
  const bool gpu = trim_unicode_white_space(request.body) == "cuda";
  if (voice::begin_engine_switch()) std::thread(voice::voice_engine_thread, gpu).detach();
  return json_response(Json{{"ok", true}});
}

}  // namespace qz::server
