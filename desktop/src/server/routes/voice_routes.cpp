/*
 * Answers voice requests with the voice input that with_voice binds to a route. Recognition and
 * the microphone test are handed to the voice input's services as tasks, and the handler blocks on
 * the returned future until the reply is there. task_result turns an exception into an empty
 * value, which becomes the error "voice". An engine switch, by contrast, is started without
 * reading its outcome.
 */
#include "server/routes/voice_routes.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <future>
#include <optional>

#include "state/app_state.h"
#include "server/http/responses.h"
#include "common/unicode_text.h"
#include "voice/engine_choice.h"
#include "voice/engine_switch.h"
#include "voice/file_check.h"
#include "voice/mic_choice.h"
#include "voice/mic_list.h"
#include "voice/mic_test.h"
#include "voice/recognition.h"
#include "voice/voice_log.h"
#include "voice/voice_package.h"
#include "voice/voice_input.h"
#include "voice/voice_status.h"

namespace qz::server {
namespace {

// The task's value; nothing when it threw or never ran.
template <class T>
std::optional<T> task_result(std::future<T>& task) {
  // get() rethrows what the task threw, and throws broken_promise when the task was dropped unrun;
  // both end as nullopt. It also uses up the future, so a task can be asked once.
  try {
    return task.get();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

Handler with_voice(std::shared_ptr<voice::VoiceInput> voice, VoiceHandler handler) {
  // The closure owns a share of the voice input, so the reference passed to the handler stays
  // valid during the call; voice must not be null.
  return [voice = std::move(voice), handler](AppState& state, const HttpRequest& request) {
    return handler(*voice, state, request);
  };
}

std::vector<float> raw_float_samples(std::string_view body) {
  std::vector<float> samples(body.size() / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data() + 4 * i);
    // Assembled byte by byte, so neither the alignment of the body nor the host's byte order
    // matters. Each byte is widened first to keep the shift by 24 unsigned. Bytes 00 00 80 3F give
    // 0x3F800000, which is 1.0.
    const std::uint32_t bits = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
                               std::uint32_t{bytes[3]} << 24;
    samples[i] = std::bit_cast<float>(bits);
  }
  return samples;
}

Result<HttpResponse> handle_voice_status(voice::VoiceInput& voice, AppState&, const HttpRequest&) {
  const auto [status, message] = voice::last_voice_status(voice);
  // A file not hashed yet (the CUDA model, hundreds of MB) is hashed on a voice thread, not here.
  const auto look = voice::DigestLook::kept_only;
  const bool nvidia = voice::cuda_driver_present(voice);
  const bool gpu = voice::voice_engine_is_cuda(voice, look);
  const bool cuda_ready = voice::voice_package_installed(voice, true, look);
  const bool switching = voice::engine_switch_running(voice);
  return json_response(Json{{"cuda_ready", cuda_ready},
                            {"gpu", gpu},
                            {"nvidia", nvidia},
                            {"state", status},
                            {"switching", switching},
                            {"text", message}});
}

Result<HttpResponse> handle_voice_stt(voice::VoiceInput& voice, AppState& state, const HttpRequest& request) {
  // The task owns its samples and moves them on, hence the mutable lambda. voice is captured by
  // reference, which relies on this handler waiting for the task below.
  auto task = voice.services().run(
      "voice-stt", [&voice, context = voice::RecognitionContext{state.http, state.law_data_dir, state.remote_base,
                                                                state.engines.search_config},
                    samples = raw_float_samples(request.body)](std::stop_token) mutable {
        return voice::transcribe_task(voice, context, std::move(samples));
      });
  const auto text = task_result(task);
  // Two layers: an empty optional means that the task threw or never ran, while an error inside it
  // was returned by the recognition, and its message is passed on as unavailable.
  if (!text) return Error{"voice"};
  if (!*text) return Error{text->error().message, ErrorKind::unavailable};
  return json_response(Json{{"text", **text}});
}

Result<HttpResponse> handle_voice_mics(voice::VoiceInput& voice, AppState&, const HttpRequest&) {
  const voice::MicList mics = voice::list_microphones(voice);
  return json_response(Json{{"current", mics.current}, {"default", mics.default_name}, {"list", mics.names}});
}

Result<HttpResponse> handle_voice_mic(voice::VoiceInput&, AppState&, const HttpRequest& request) {
  const std::string name(trim_unicode_white_space(request.body));
  if (const auto saved = voice::save_mic_choice(name); !saved) {
    return Error{"микрофон не сохранен: " + saved.error().message};
  }
  voice::voice_log("mic set: " + name);
  return json_response(Json{{"ok", true}});
}

Result<HttpResponse> handle_voice_test(voice::VoiceInput& voice, AppState& state, const HttpRequest&) {
  auto task = voice.services().run(
      "voice-test", [&voice, context = voice::RecognitionContext{state.http, state.law_data_dir, state.remote_base,
                                                                 state.engines.search_config}](std::stop_token stop) {
        return voice::mic_test_task(voice, context, stop);
      });
  const auto reply = task_result(task);
  if (!reply) return Error{"voice"};
  return json_response(*reply);
}

Result<HttpResponse> handle_voice_engine(voice::VoiceInput& voice, AppState&, const HttpRequest& request) {
  // Only the exact text "cuda" after trimming gives true; an empty body or "CUDA" gives false. The
  // reply confirms the request, not the outcome; handle_voice_status reports whether a switch is
  // running.
  voice::spawn_engine_switch(voice, trim_unicode_white_space(request.body) == "cuda");
  return json_response(Json{{"ok", true}});
}

}  // namespace qz::server
