#include "server/remote/remote_proxy.h"

#include "state/app_state.h"
#include "server/http/responses.h"
#include "server/remote/answer_limits.h"
#include "server/remote/session.h"

namespace qz::server {
namespace {

HttpResponse no_connection(bool timed_out) {
  return json_response(
      Json{{"detail", {{"error", std::string("нет связи с сервером: ") + (timed_out ? "Timeout" : "ConnectError")}}}}, 503);
}

}  // namespace

Result<HttpResponse> remote_proxy(AppState& state, const HttpRequest& request) {
  const std::string_view path = request.path();
  if (path != "/v1/ask" && path != "/v1/rules/ask" && path != "/v1/limits") return not_found();

  net::OutgoingRequest call;
  call.method = request.method;
  call.url = state.remote_base + std::string(path);
  // The query goes on as received, a bare "?" included.
  if (request.target.find('?') != std::string::npos) call.url += "?" + std::string(request.query());
  call.headers = {{"content-type", "application/json"}, {"x-qz-device", state.device_id}};
  auto token = get_session_token(state.app_data_dir);
  // Without the session's true state the question would go as a signed-out one.
  if (!token) return token.error();
  // A token that may not go to this base makes the base unusable: nothing is sent.
  call.bearer_token = std::move(*token);
  // The question, and the token with it, reach the base and nothing else.
  call.follow_redirects = false;
  call.body = request.body;
  call.body_limit = kJsonAnswerLimit;

  auto result = state.http->send(call);
  // An answer cut short, past its limit or with a status that is no answer is no answer.
  if (!result.complete()) return no_connection(result.error->kind == net::TransportFailure::kTimeout);
  const int status = result.response->status;
  if (status == 401) remove_session(state.app_data_dir);
  HttpResponse reply;
  reply.status = status;
  reply.set_header("Content-Type", "application/json");
  reply.body = std::move(result.response->body);
  return reply;
}

}  // namespace qz::server
