/*
 * Sends one recording to the web service and reduces the reply to a status and an optional text.
 * The status is filled in before the reply is judged, so a caller can tell a refusal from silence.
 */
#include "voice/cloud_recognition.h"

#include "common/json_text.h"
#include "common/utf8.h"
#include "net/form_encoding.h"
#include "voice/speech_request.h"
#include "voice/unicode_chars.h"

namespace qz::voice {
namespace {

constexpr std::size_t kPromptCodePoints = 400;

std::string prompt_query(std::string_view prompt) {
  std::u32string points = to_code_points(prompt);
  // Cuts by code point before encoding, so no character is split: 500 two-byte letters shrink to
  // 400, which is 800 bytes of UTF-8.
  if (points.size() > kPromptCodePoints) points.resize(kPromptCodePoints);
  return "?prompt=" + net::form_url_encode(to_utf8(points));
}

}  // namespace

CloudAttempt cloud_recognise(net::HttpClient& http, std::string_view remote_base, const std::string& wav,
                             std::string_view prompt, std::string_view token, std::chrono::milliseconds timeout) {
  net::OutgoingRequest request;
  request.method = "POST";
  request.url = std::string(remote_base) + "/v1/stt" + prompt_query(prompt);
  request.bearer_token = std::string(token);
  request.headers = {{"Content-Type", "audio/wav"}};
  request.body = wav;
  request.timeout = timeout;
  request.body_limit = kRecognitionReplyLimit;
  const net::HttpResult reply = http.send(request);

  CloudAttempt attempt;
  if (reply.response) attempt.status = reply.response->status;
  // An incomplete reply may still carry status 200, so success must be read from the text, not the
  // status.
  if (!reply.complete() || attempt.status < 200 || attempt.status > 299) return attempt;
  // Parsing without exceptions turns malformed JSON into a discarded value, which fails the object
  // test below.
  const Json body = Json::parse(reply.response->body, nullptr, false);
  if (!body.is_object()) return attempt;
  const auto text = body.find("text");
  if (text != body.end() && text->is_string()) attempt.text = normalise_whitespace(text->get_ref<const std::string&>());
  return attempt;
}

}  // namespace qz::voice
