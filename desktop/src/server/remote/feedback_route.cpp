/*
 * Stores the player's feedback as one line of JSON and offers the same text to the web service.
 * The request passes a content type check and a parse before the record is built, so a refused one
 * leaves no line. The local write comes first, but its failure is reported only after the attempt
 * to send.
 */
#include "server/remote/feedback_route.h"

#include <cstdio>
#include <utility>

#include "common/ascii.h"
#include "state/app_state.h"
#include "platform/file_write.h"
#include "platform/local_time.h"
#include "server/http/responses.h"
#include "server/remote/answer_limits.h"
#include "server/remote/session.h"

namespace qz::server {
namespace {


}  // namespace

std::string feedback_stamp(const std::tm& local) {
  // Six ints of up to 11 characters, five separators and the final zero need 66 + 5 + 1 = 72
  // bytes.
  char text[80];
  // tm_year counts from 1900 and tm_mon from 0: 125 and 0 print as 2025-01.
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

Json feedback_record(std::string_view stamp, const Json& posted) {
  Json record = {{"ts", std::string(stamp)}};
  if (posted.is_object()) {
    for (const auto& [key, value] : posted.items()) record[key] = value;
  }
  return record;
}

bool is_json_content_type(std::string_view value) {
  // "Application/JSON ; charset=utf-8" is cut at the ";", trimmed and lowered to
  // "application/json"; without a ";" the whole value is kept.
  const std::string type = ascii_lower(ascii_trim(value.substr(0, value.find(';')), " \t"));
  // The slash is required so that a bare "+json" does not pass as a type.
  return type == "application/json" || (type.ends_with("+json") && type.find('/') != std::string::npos);
}

Result<HttpResponse> handle_feedback(AppState& state, const HttpRequest& request) {
  const auto content_type = request.header("Content-Type");
  if (!content_type || !is_json_content_type(*content_type)) {
    return Error{"Expected request with `Content-Type: application/json`", ErrorKind::unsupported_media_type};
  }
  const auto posted = parse_json_text(request.body);
  if (!posted) return bad_request("body");

  const Json record = feedback_record(feedback_stamp(platform::local_time_now()), *posted);
  const std::string text = to_json_text(record);
  // The player's questions and answers: readable by the player alone, like the session.
  const auto log = state.app_data_dir / "proto_feedback.jsonl";
  const auto written =
      platform::append_to_file(log, text + "\n", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A session that cannot be read now is logged there and leaves the record local.
  if (auto token = get_session_token(state.app_data_dir); token && *token) {
    net::OutgoingRequest call;
    call.method = "POST";
    call.url = state.remote_base + "/v1/feedback";
    call.bearer_token = std::move(*token);
    call.headers = {{"content-type", "application/json"}};
    call.body = text;
    call.timeout = std::chrono::seconds(20);
    call.body_limit = kUnreadAnswerLimit;
    // The answer and any failure are of no interest: the line is already written.
    (void)state.http->send(call);
  }
  if (!written) return file_unavailable(log.string(), written.error());
  return json_response(Json{{"ok", true}});
}

}  // namespace qz::server
