#pragma once
// The voice routes: engine state, microphone list and choice, microphone test, engine switch and
// recognition of posted audio, over the voice input they are given. The test, recognition and the
// device probe run on the voice input's own threads; a task that fails answers 500
// {"detail": "voice"}.

#include <memory>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "server/http/http_types.h"
#include "server/http/router.h"

namespace qz {
struct AppState;
}

namespace qz::voice {
class VoiceInput;
}

namespace qz::server {

using VoiceHandler = Result<HttpResponse> (*)(voice::VoiceInput& voice, AppState& state, const HttpRequest& request);

// The handler with the voice input it runs on; the route holds the voice input as long as it lives.
Handler with_voice(std::shared_ptr<voice::VoiceInput> voice, VoiceHandler handler);

Result<HttpResponse> handle_voice_status(voice::VoiceInput& voice, AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_voice_stt(voice::VoiceInput& voice, AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_voice_mics(voice::VoiceInput& voice, AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_voice_mic(voice::VoiceInput& voice, AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_voice_test(voice::VoiceInput& voice, AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_voice_engine(voice::VoiceInput& voice, AppState& state, const HttpRequest& request);

// Little-endian 32-bit floats, one per whole group of 4 bytes; trailing bytes are ignored.
std::vector<float> raw_float_samples(std::string_view body);

}  // namespace qz::server
