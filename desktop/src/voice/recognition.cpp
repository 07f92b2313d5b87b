/*
 * Gets text for a recording from the web service or, failing that, from local speech servers, then
 * corrects it against the vocabulary. The web attempt runs on the calling thread; local requests
 * run on service threads that post their replies to a channel shared with the caller. The caller
 * takes the first successful reply and does not wait for a slower request, so each request co-owns
 * the channel, the HTTP client and the WAV. The result of the last web attempt is kept in the
 * voice state, where the next talk press reads it.
 */
#include "voice/recognition.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>

#include "common/player_error.h"
#include "search/search_meta.h"
#include "search/words.h"
#include "voice/cloud_recognition.h"
#include "voice/engine_choice.h"
#include "voice/gpu_memory.h"
#include "voice/gpu_rest.h"
#include "voice/package_check.h"
#include "voice/session_token.h"
#include "voice/speech_request.h"
#include "voice/speech_server.h"
#include "voice/transcript_correction.h"
#include "voice/vocabulary_once.h"
#include "voice/voice_input.h"
#include "voice/voice_log.h"
#include "voice/voice_package.h"
#include "voice/voice_services.h"
#include "voice/voice_settings.h"
#include "voice/wav_encoding.h"

namespace qz::voice {
namespace {

using Clock = std::chrono::steady_clock;

constexpr float kSampleRate = 16000.0f;
constexpr float kCloudLongestSeconds = 55.0f;
constexpr std::chrono::seconds kGpuFailedRest{3600};
constexpr std::chrono::seconds kGpuLostRest{300};

// A signed-in player's recording that only the web service could take, in a build without local
// recognition: it did not answer, or the recording was too long to send.
constexpr std::string_view kCloudOnlyFailed = "повторите или напишите вопрос";
constexpr std::string_view kCloudOnlyTooLong = "запись длиннее 55 с: скажите короче или напишите вопрос";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The outcome is either text or an error, and the flag says which engine it came from, since both
// engines answer into the same channel.
struct SpeechReply {
  bool gpu = false;
  Result<std::string> outcome = std::string();
};

// One per recognise call; request threads that outlive the call send into it unheard.
class ReplyChannel {
 public:
  void send(SpeechReply reply) {
    {
      std::lock_guard lock(lock_);
      replies_.push_back(std::move(reply));
    }
    arrived_.notify_one();
  }

  // Nothing comes back when the deadline passes with an empty queue; a reply that comes later
  // stays queued for the next receive.
  std::optional<SpeechReply> receive_until(Clock::time_point deadline) {
    std::unique_lock lock(lock_);
    if (!arrived_.wait_until(lock, deadline, [&] { return !replies_.empty(); })) return std::nullopt;
    return take(lock);
  }

  // Waits without a deadline, so it may be called only while a started request still owes a reply.
  SpeechReply receive() {
    std::unique_lock lock(lock_);
    arrived_.wait(lock, [&] { return !replies_.empty(); });
    return take(lock);
  }

 private:
  // The unused lock parameter makes callers show that they hold the lock; the queue must not be
  // empty.
  SpeechReply take(std::unique_lock<std::mutex>&) {
    SpeechReply reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }

  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<SpeechReply> replies_;
};

// Owns or shares what the request needs, because the recognise call that started it may return
// first.
struct LocalRequest {
  std::shared_ptr<ReplyChannel> replies;
  std::shared_ptr<net::HttpClient> http;
  std::shared_ptr<const std::string> wav;
  std::string prompt;
  float audio_seconds = 0;
  bool gpu = false;
  std::optional<GpuRequestClaim> claim;  // held by a CUDA request that took the GPU-busy flag
};

// Sends exactly one reply on either path, which the caller's count of running requests relies on.
// The server use and the GPU claim are let go before the reply is sent, so a caller that receives
// it does not find them still held by this request.
void whisper_request_thread(VoiceInput& voice, LocalRequest request, const std::stop_token& stop) {
  const auto started = Clock::now();
  auto server = begin_server_request(voice, request.gpu, stop);
  if (!server) {
    if (request.claim) request.claim->release();
    request.replies->send({request.gpu, server.error()});
    return;
  }
  std::optional<ServerRequest> in_flight(std::move(*server));
  // Time spent getting a server is logged apart from inference: if the server is ready after 2 s
  // and the reply comes at 5 s, the line shows load=2.0s and infer=3.0s.
  const double load = seconds_since(started);
  const auto reply = post_inference(*request.http, in_flight->port(), recognition_form(*request.wav, request.prompt),
                                    recognition_timeout(request.audio_seconds), stop);
  Result<std::string> outcome = inference_text(reply);
  char line[160];
  std::snprintf(line, sizeof line, "ask gpu=%s audio=%.1fs load=%.1fs infer=%.1fs ok=%s", log_flag(request.gpu),
                request.audio_seconds, load, seconds_since(started) - load, log_flag(outcome.ok()));
  voice_log(line);
  in_flight.reset();
  if (request.claim) request.claim->release();
  request.replies->send({request.gpu, std::move(outcome)});
}

// Grows by 150 ms for each second of audio: a 10 s recording adds 1500 ms to the configured base.
std::chrono::milliseconds gpu_head_start(VoiceInput& voice, float audio_seconds) {
  return voice.settings().gpu_head_start + std::chrono::milliseconds(static_cast<std::int64_t>(audio_seconds * 150.0f));
}

Result<std::string> recognise_locally(VoiceInput& voice, const RecognitionContext& context,
                                      std::shared_ptr<const std::string> wav, const std::string& prompt,
                                      float audio_seconds) {
  // Either package will do: the chosen engine's, or the CPU one as a fallback for CUDA.
  if (!voice_package_installed(voice, voice_engine_is_cuda(voice)) && !voice_package_installed(voice, false)) {
    if (!local_recognition_built(voice)) return Error{std::string(kNoLocalRecognition)};
    spawn_package_check(voice, [&voice] { return voice_engine_is_cuda(voice); });
    return Error{"голос еще скачивается"};
  }
  auto replies = std::make_shared<ReplyChannel>();
  const bool deadline_allows = gpu_check_due(voice);
  const bool cpu_installed = voice_package_installed(voice, false);
  const bool use_gpu = voice_engine_is_cuda(voice);
  // Each request gets its own copies of the shared pointers and the prompt. A thread that does not
  // start is answered for here with an error, so the loop below still receives one reply per
  // request counted.
  const auto start_request = [&](bool gpu, std::optional<GpuRequestClaim> claim) {
    const bool started = voice.services().start(
        "voice-request",
        [&voice, request = LocalRequest{replies, context.http, wav, prompt, audio_seconds, gpu, std::move(claim)}](
            std::stop_token stop) mutable { whisper_request_thread(voice, std::move(request), stop); });
    // The claim went with the job and was let go with it.
    if (!started) replies->send({gpu, Error{"распознавание не запустилось: нет потока"}});
  };

  bool gpu_started = false;
  // With no CPU package to fall back on, the GPU is used without asking about its rest period,
  // free memory or the busy flag. When both are installed those checks decide, and a GPU that is
  // busy leaves the work to the CPU.
  if (use_gpu && !cpu_installed) {
    start_request(true, std::nullopt);
    gpu_started = true;
  } else if (use_gpu && deadline_allows && gpu_memory_ok(voice)) {
    if (auto claim = GpuRequestClaim::try_take(voice)) {
      start_request(true, std::move(claim));
      gpu_started = true;
    }
  }

  std::optional<SpeechReply> reply;
  // The head start makes sense only when a CPU request could follow; a GPU on its own is waited
  // for in the loop.
  if (gpu_started && cpu_installed) reply = replies->receive_until(Clock::now() + gpu_head_start(voice, audio_seconds));

  std::string last_error = "распознавание не скачано";
  int running = gpu_started ? 1 : 0;
  bool cpu_started = false;
  // Does nothing without the CPU package or on a second call, so the loop can call it after every
  // timeout or failure.
  const auto start_cpu = [&] {
    if (!cpu_installed || cpu_started) return;
    start_request(false, std::nullopt);
    cpu_started = true;
    ++running;
  };
  // Suppose the GPU is still silent after its head start: the CPU request starts and two are
  // running. If the CPU then fails, one is left and the GPU's reply is awaited; if that fails too,
  // the count reaches 0 and the last error is returned. A success from either side ends the loop
  // at once.
  for (;;) {
    if (!reply) {
      start_cpu();
    } else if (!reply->outcome) {
      if (reply->gpu) set_gpu_check_deadline(voice, kGpuFailedRest);
      --running;
      last_error = reply->outcome.error().message;
      start_cpu();
    } else {
      return std::move(reply->outcome);
    }
    if (running == 0) return Error{last_error};
    reply = replies->receive();
    if (reply->outcome && !reply->gpu && gpu_started) {
      set_gpu_check_deadline(voice, kGpuLostRest);
      voice_log("gpu lost to cpu, rest 300s");
    }
  }
}

// Three cases matter to the caller: no token (all fields at their defaults), signed in but too
// long to send, and sent, with or without text.
struct CloudOutcome {
  std::optional<std::string> text;  // nothing: not sent, or no text came back
  bool signed_in = false;
  bool sent = false;
};

CloudOutcome recognise_in_cloud(VoiceInput& voice, const RecognitionContext& context, const std::string& wav,
                                const std::string& prompt, float audio_seconds) {
  const auto token = read_session_token();
  if (!token) return {};
  // Exactly 55 s is still sent; only longer recordings are turned away.
  if (audio_seconds > kCloudLongestSeconds) return {.signed_in = true};
  const auto started = Clock::now();
  CloudAttempt attempt =
      cloud_recognise(*context.http, context.remote_base, wav, prompt, *token, voice.settings().cloud_timeout);
  char line[128];
  std::snprintf(line, sizeof line, "cloud audio=%.1fs %.1fs code=%d ok=%s", audio_seconds, seconds_since(started),
                attempt.status, log_flag(attempt.text.has_value()));
  voice_log(line);
  // Stored only after a real attempt, so a missing token or an overlong recording leaves the
  // earlier result in place.
  voice.state().cloud_failed.store(!attempt.text);
  return {.text = std::move(attempt.text), .signed_in = true, .sent = true};
}

}  // namespace

Result<std::string> recognise(VoiceInput& voice, const RecognitionContext& context, std::span<const float> samples) {
  return recognise(voice, context, samples, encode_wav16k(samples));
}

Result<std::string> recognise(VoiceInput& voice, const RecognitionContext& context, std::span<const float> samples,
                              std::string wav_bytes) {
  const auto started = Clock::now();
  // 48000 samples make 3 s.
  const float audio_seconds = static_cast<float>(samples.size()) / kSampleRate;
  const VoiceVocabulary* vocabulary = init_voice_vocabulary(voice, &context.law_data_dir);
  const std::string prompt = vocabulary ? vocabulary->prompt() : std::string();
  const auto wav = std::make_shared<const std::string>(std::move(wav_bytes));

  CloudOutcome cloud = recognise_in_cloud(voice, context, *wav, prompt, audio_seconds);
  std::optional<std::string> text = std::move(cloud.text);
  // A signed-in player gets a message about the web attempt here; without a token the call goes on
  // to recognise_locally, which reports that local recognition is not built in.
  if (!text && cloud.signed_in && !local_recognition_built(voice)) {
    return Error{std::string(cloud.sent ? kCloudOnlyFailed : kCloudOnlyTooLong)};
  }
  if (!text) {
    auto local = recognise_locally(voice, context, wav, prompt, audio_seconds);
    if (!local) return Error{system_errors_for_player("recognition", local.error().message)};
    text = std::move(*local);
  }
  char line[96];
  std::snprintf(line, sizeof line, "recognize audio=%.1fs total=%.1fs", audio_seconds, seconds_since(started));
  voice_log(line);
  note_server_use(voice);
  const search::SearchMeta* meta = context.search_config ? context.search_config->meta() : nullptr;
  // The vocabulary may be null here, and so may the search data when the context has no search
  // configuration.
  return correct_transcript(*text, vocabulary, [meta](std::string_view word) { return search::lemma_of(meta, word); });
}

void prepare_recognition(VoiceInput& voice, const RecognitionContext& context) {
  init_voice_vocabulary(voice, &context.law_data_dir);
  if (context.search_config) context.search_config->meta();
}

Result<std::string> transcribe_task(VoiceInput& voice, const RecognitionContext& context, std::vector<float> samples) {
  auto result = recognise(voice, context, samples);
  // The samples were only lent to recognise as a span, so they can be freed only once it has
  // returned.
  samples = {};
  return result;
}

bool last_cloud_failed(VoiceInput& voice) { return voice.state().cloud_failed.load(); }

}  // namespace qz::voice
