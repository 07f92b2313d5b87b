#pragma once
// Recognition by the maker's web service: POST <remote base>/v1/stt with the WAV bytes.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace qz::voice {

struct CloudAttempt {
  int status = 0;                   // 0 when no answer arrived
  std::optional<std::string> text;  // whitespace-normalised; nothing on any failure
};

// One attempt, limited to the settings' cloud time-out; the token is sent only where the bearer
// rule allows, never after a redirect (a refused token is a failure without a request).
CloudAttempt cloud_recognise(net::HttpClient& http, std::string_view remote_base, const std::string& wav,
                             std::string_view prompt, std::string_view token, std::chrono::milliseconds timeout);

}  // namespace qz::voice
