#pragma once
// The speech server's HTTP protocol: POST /inference with a multipart form, a JSON reply.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "net/http_client.h"

namespace qz::voice {

// The most a recognition reply may bring, from the speech server or the web service: its JSON
// holds the text of at most a few minutes of speech.
inline constexpr std::uint64_t kRecognitionReplyLimit = 1u << 20;

// The text split at Unicode white space and joined with single blanks.
std::string normalise_whitespace(std::string_view text);

// The recognition form: file "q.wav" (audio/wav), language, response_format, temperature and
// the prompt (always sent, empty when there is none).
std::vector<net::FormPart> recognition_form(std::string wav, std::string prompt);

// The warm-up form: file "w.wav" (audio/wav), language, vad off, temperature_inc.
std::vector<net::FormPart> warmup_form(std::string wav);

// The exchange's limit for that much audio: 4 s per audio second plus 60 s, in whole seconds.
std::chrono::seconds recognition_timeout(float audio_seconds);

// POST http://127.0.0.1:<port>/inference; a reply longer than kRecognitionReplyLimit is cut off, and
// a stop asked on `stop` cuts the exchange off.
net::HttpResult post_inference(net::HttpClient& http, std::uint16_t port, std::vector<net::FormPart> form,
                               std::chrono::milliseconds timeout, std::stop_token stop = {});

// The recognised text of a reply: the whitespace-normalised string under "text" of a 2xx JSON
// body (empty when there is no string "text"). An error for no answer, an incomplete one, a
// status outside 2xx or a body that is not JSON.
Result<std::string> inference_text(const net::HttpResult& reply);

}  // namespace qz::voice
