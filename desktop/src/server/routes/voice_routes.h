#pragma once
// The voice routes: engine state, microphone list and choice, microphone test, engine switch and
// recognition of posted audio. The test, recognition and the device probe run on voice's own
// threads (voice_services); a task that fails answers 500 {"detail": "voice"}.

#include <string_view>
#include <vector>

#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

Result<HttpResponse> handle_voice_status(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_voice_stt(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_voice_mics(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_voice_mic(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_voice_test(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_voice_engine(AppState& state, const HttpRequest& request);

// Little-endian 32-bit floats, one per whole group of 4 bytes; trailing bytes are ignored.
std::vector<float> raw_float_samples(std::string_view body);

}  // namespace qz::server
