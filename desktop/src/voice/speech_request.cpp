/*
 * Builds the forms sent to the speech server, posts them and turns the reply into text or an error
 * for the player. A form goes through post_inference, and inference_text then checks the result in
 * a fixed order: transport, status, JSON, text. No state is kept between calls.
 */
#include "voice/speech_request.h"

#include <utility>

#include "common/json_text.h"
#include "common/player_error.h"
#include "common/unicode_text.h"

namespace qz::voice {

std::string normalise_whitespace(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  // Appends the word from word_start up to end. Runs of blanks and blanks at either end give empty
  // words, which are dropped, so "  a  b " becomes "a b".
  const auto take_word = [&](std::size_t end) {
    if (end == word_start) return;
    if (!out.empty()) out += ' ';
    out.append(text.substr(word_start, end - word_start));
  };
  while (pos < text.size()) {
    // next_code_point moves pos past the character it reads, so the place where a blank begins has
    // to be kept first.
    const std::size_t at = pos;
    if (is_unicode_white_space(next_code_point(text, pos))) {
      take_word(at);
      word_start = pos;
    }
  }
  // The last word has no blank after it to trigger the append.
  take_word(text.size());
  return out;
}

std::vector<net::FormPart> recognition_form(std::string wav, std::string prompt) {
  return {
      {.name = "file", .data = std::move(wav), .filename = "q.wav", .content_type = "audio/wav"},
      {.name = "language", .data = "ru"},
      {.name = "response_format", .data = "json"},
      {.name = "temperature", .data = "0.0"},
      {.name = "prompt", .data = std::move(prompt)},
  };
}

std::vector<net::FormPart> warmup_form(std::string wav) {
  return {
      {.name = "file", .data = std::move(wav), .filename = "w.wav", .content_type = "audio/wav"},
      {.name = "language", .data = "ru"},
      {.name = "vad", .data = "false"},
      {.name = "temperature_inc", .data = "0.0"},
  };
}

std::chrono::seconds recognition_timeout(float audio_seconds) {
  // The cast drops the fraction: 2.6 s of audio gives 70.4, so 70 s.
  return std::chrono::seconds(static_cast<std::int64_t>(audio_seconds * 4.0f + 60.0f));
}

net::HttpResult post_inference(net::HttpClient& http, std::uint16_t port, std::vector<net::FormPart> form,
                               std::chrono::milliseconds timeout, std::stop_token stop) {
  net::OutgoingRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/inference";
  request.form = std::move(form);
  request.timeout = timeout;
  // A redirect thus comes back as the reply itself, and inference_text reports its 3xx status as
  // an error.
  request.follow_redirects = false;
  request.stop = std::move(stop);
  request.body_limit = kRecognitionReplyLimit;
  return http.send(request);
}

namespace {

// Why no whole answer came, as the player reads it; the library's own words go to the log.
std::string transport_failure_text(const net::TransportError& error) {
  std::string russian = "соединение оборвалось";
  if (error.kind == net::TransportFailure::kTooLarge) {
    russian = "ответ длиннее " + std::to_string(kRecognitionReplyLimit) + " байт";
  } else if (error.kind == net::TransportFailure::kTimeout) {
    russian = "время ожидания вышло";
  } else if (error.unreachable) {
    russian = "сервер распознавания недоступен";
  }
  return library_error_for_player("speech server", error.text, std::move(russian));
}

}  // namespace

Result<std::string> inference_text(const net::HttpResult& reply) {
  // An incomplete reply may carry no transport error, hence the text of its own for that case.
  // Past this line the code relies on a response being there.
  if (!reply.complete()) return Error{reply.error ? transport_failure_text(*reply.error) : std::string("нет ответа")};
  const int status = reply.response->status;
  if (status < 200 || status > 299) return Error{"распознавание ответило кодом " + std::to_string(status)};
  const Json body = Json::parse(reply.response->body, nullptr, false);
  if (body.is_discarded()) return Error{"распознавание ответило не JSON"};
  // A body that is valid JSON but no object takes end() itself, so the next test gives empty text
  // for it, as for an object without "text", and not an error.
  const auto text = body.is_object() ? body.find("text") : body.end();
  if (text == body.end() || !text->is_string()) return std::string();
  return normalise_whitespace(text->get_ref<const std::string&>());
}

}  // namespace qz::voice
