/*
 * Runs sign-in against the web service and tells the page who is signed in. Starting asks the
 * service for a code, remembers it with the time and passes the answer to the page; polling then
 * forwards a code only while it is remembered and fresh. When the service says "ok", the session
 * is written to the data folder, the code is forgotten, and the token is taken out of what the
 * page receives. The remembered codes are shared by both steps and guarded by a mutex, while the
 * session lives on disk.
 */
#include "server/remote/auth_routes.h"

#include <optional>

#include "common/player_error.h"
#include "state/app_state.h"
#include "net/form_encoding.h"
#include "server/http/query.h"
#include "server/http/responses.h"
#include "server/remote/answer_limits.h"
#include "server/remote/session.h"
#include "server/remote/site_data.h"

namespace qz::server {
namespace {

constexpr std::chrono::seconds kSignInTimeout{20};
constexpr std::string_view kNoConnection = "нет связи с сервером: ";

// Why sign-in got no answer, in Russian; the library's own words go to the log.
std::string sign_in_failure_text(const net::TransportError& error) {
  // The default covers a failure that is neither a timeout, nor too large, nor marked unreachable.
  // The kind is tested before the unreachable flag, so a timeout is named as such even when both
  // hold.
  std::string russian = "соединение оборвалось";
  if (error.kind == net::TransportFailure::kTimeout) {
    russian = "время ожидания вышло";
  } else if (error.kind == net::TransportFailure::kTooLarge) {
    russian = "ответ слишком длинный";
  } else if (error.unreachable) {
    russian = "сервер недоступен";
  }
  return library_error_for_player("sign-in", error.text, std::move(russian));
}

// The code as the page will send it back: a text, or an integer in decimal.
std::optional<std::string> code_text(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto code = answer.find("code");
  if (code == answer.end()) return std::nullopt;
  if (code->is_string()) return code->get<std::string>();
  // dump gives the bare digits: the number 4821 becomes the text "4821", which poll can later look
  // up.
  if (code->is_number_integer()) return code->dump();
  return std::nullopt;
}

// The values of every `code` in the raw query, decoded.
std::vector<std::string> query_codes(std::string_view raw) {
  std::vector<std::string> codes;
  while (!raw.empty()) {
    const auto amp = raw.find('&');
    // Each pair is parsed alone, because one lookup in the whole query would hide a repeated code:
    // "code=1&code=2" must yield two entries. Without a further "&", amp is npos and substr takes
    // the rest.
    const auto pair = parse_query(raw.substr(0, amp));
    if (const auto it = pair.find("code"); it != pair.end()) codes.push_back(it->second);
    if (amp == std::string_view::npos) break;
    raw.remove_prefix(amp + 1);
  }
  return codes;
}

HttpResponse pending() { return json_response(Json{{"status", "pending"}}); }

Json member_or_null(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

}  // namespace

void IssuedCodes::add(const std::string& code, std::chrono::steady_clock::time_point now) {
  std::lock_guard guard(lock_);
  // Expired codes are dropped on each add, which keeps abandoned sign-ins from piling up in the
  // map.
  std::erase_if(issued_, [&](const auto& entry) { return !is_fresh(entry.second, now, kLifetime.count()); });
  // A code issued again starts a new lifetime.
  issued_.insert_or_assign(code, now);
}

bool IssuedCodes::accepts(const std::string& code, std::chrono::steady_clock::time_point now) const {
  std::lock_guard guard(lock_);
  const auto it = issued_.find(code);
  // Freshness is tested here too, since an expired code stays in the map until the next add.
  return it != issued_.end() && is_fresh(it->second, now, kLifetime.count());
}

void IssuedCodes::remove(const std::string& code) {
  std::lock_guard guard(lock_);
  issued_.erase(code);
}

Result<HttpResponse> handle_auth_info(AppState& state, const HttpRequest&) {
  const auto session = read_session(state.app_data_dir);
  if (!session) return session.error();
  return json_response(Json{{"name", session->is_object() ? member_or_null(*session, "name") : Json(nullptr)}, {"remote", true}});
}

Result<HttpResponse> SignInRoutes::start(AppState& state, const HttpRequest&) {
  net::OutgoingRequest call;
  call.method = "POST";
  call.url = state.remote_base + "/v1/auth/start";
  call.timeout = kSignInTimeout;
  call.body_limit = kJsonAnswerLimit;
  const auto result = state.http->send(call);
  if (!result.complete()) return unavailable(std::string(kNoConnection) + sign_in_failure_text(*result.error));
  auto answer = parse_json_text(result.response->body);
  if (!answer) return unavailable(std::string(kNoConnection) + "ответ не JSON");
  // An answer without a usable code is still passed to the page, but nothing is remembered for
  // poll to accept.
  if (const auto code = code_text(*answer)) codes_.add(*code, state.clock.now());
  return json_response(*answer);
}

Result<HttpResponse> SignInRoutes::poll(AppState& state, const HttpRequest& request) {
  const auto codes = query_codes(request.query());
  // No code or several are refused, so the code checked below is the one that is sent.
  if (codes.size() != 1) return bad_request("code");
  const std::string& code = codes.front();
  // Only a code that this process was given, and only while it is valid, reaches the service.
  if (!codes_.accepts(code, state.clock.now())) return pending();

  net::OutgoingRequest call;
  call.url = state.remote_base + "/v1/auth/poll?code=" + net::form_url_encode(code);
  call.timeout = kSignInTimeout;
  call.body_limit = kJsonAnswerLimit;
  const auto result = state.http->send(call);
  // A failed call looks like "pending" to the page, so a brief loss of connection does not end the
  // sign-in.
  if (!result.complete()) return pending();
  auto answer = parse_json_text(result.response->body);
  if (!answer) return pending();
  if (answer->is_object()) {
    const auto status = answer->find("status");
    if (status != answer->end() && status->is_string() && status->get_ref<const std::string&>() == "ok") {
      // The page hears "ok" only when the session is stored; otherwise it skips this round and
      // polls on with the same code.
      const auto written =
          write_session(state.app_data_dir, member_or_null(*answer, "name"), member_or_null(*answer, "token"));
      if (!written) return unavailable(written.error().message);
      // From here on, another poll with this code gets "pending" without a call to the service.
      codes_.remove(code);
    }
    // Must come after write_session, which takes the token from this same object. It applies to
    // every answer that is an object, whatever its status.
    answer->erase("token");
  }
  return json_response(*answer);
}

Result<HttpResponse> handle_auth_logout(AppState& state, const HttpRequest&) {
  remove_session(state.app_data_dir);
  return json_response(Json{{"ok", true}});
}

}  // namespace qz::server
