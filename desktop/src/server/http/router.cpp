/*
 * Maps a request to its handler and turns whatever happens into a complete response. The route
 * table is filled first; match and handler_for then hand out pointers into it, so no route may be
 * added while requests are served. answer_before_body settles requests that need no route handler,
 * work_for names the threads for the rest, and handle gives the final answer. Each of these looks
 * the route up anew, so none depends on an earlier call.
 */
#include "server/http/router.h"

#include <exception>

#include "state/app_state.h"
#include "server/http/guard.h"
#include "server/http/responses.h"

namespace qz::server {

Router::Router(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

// The reference is into the vector and holds only until the next route is added. A fixed path and
// a prefix with the same text are separate entries.
Router::Route& Router::route_for(std::string path, bool is_prefix) {
  for (auto& r : routes_) {
    if (r.path == path && r.is_prefix == is_prefix) return r;
  }
  routes_.push_back(Route{std::move(path), is_prefix, {}});
  return routes_.back();
}

Router& Router::route(std::string_view method, std::string path, Handler handler, Work work) {
  route_for(std::move(path), false).methods.push_back(MethodHandler{std::string(method), std::move(handler), work});
  return *this;
}

Router& Router::prefix_route(std::string_view method, std::string prefix, Handler handler, Work work) {
  route_for(std::move(prefix), true).methods.push_back(MethodHandler{std::string(method), std::move(handler), work});
  return *this;
}

Router& Router::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

const Router::Route* Router::match(std::string_view path) const {
  for (const auto& r : routes_) {
    if (!r.is_prefix && r.path == path) return &r;
  }
  const Route* best = nullptr;
  for (const auto& r : routes_) {
    // The longest prefix wins whatever the order of registration: with "/a/" and "/a/b/", the path
    // "/a/b/c" takes the second (5 > 3 characters). The path must be longer than the prefix, so
    // "/a/" alone does not match "/a/".
    if (r.is_prefix && path.size() > r.path.size() && path.starts_with(r.path) &&
        (best == nullptr || r.path.size() > best->path.size())) {
      best = &r;
    }
  }
  return best;
}

const Router::MethodHandler* Router::handler_for(const Route& route, std::string_view method) {
  const std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
  for (const auto& entry : route.methods) {
    if (entry.method == wanted) return &entry;
  }
  return nullptr;
}

HttpResponse Router::method_not_allowed(const Route& route) {
  std::string allow;
  for (const auto& entry : route.methods) {
    if (!allow.empty()) allow += ",";
    allow += entry.method;
    // HEAD is listed because handler_for serves it through GET; GET and POST routes give
    // "GET,HEAD,POST".
    if (entry.method == "GET") allow += ",HEAD";
  }
  HttpResponse response;
  response.status = 405;
  response.set_header("Allow", allow);
  return response;
}

std::optional<HttpResponse> Router::refusal(const HttpRequest& request, const Route* route) const {
  // The guard comes before the method check, so a refused request does not learn which methods a
  // path has.
  if (auto passed = local_server_guard(state_->port.load(), request); !passed) return error_response(passed.error());
  if (route != nullptr && handler_for(*route, request.method) == nullptr) return method_not_allowed(*route);
  return std::nullopt;
}

HttpResponse Router::run(const Handler& handler, const HttpRequest& request) const {
  try {
    auto answer = handler(*state_, request);
    return answer ? std::move(*answer) : error_response(answer.error());
  } catch (const std::exception& e) {
    // This also catches the std::bad_function_call of a fallback that was never set.
    return error_response(Error{e.what()});
  }
}

std::optional<HttpResponse> Router::answer_before_body(const HttpRequest& request) const {
  const Route* route = match(request.path());
  auto answer = refusal(request, route);
  // The fallback already runs here, so it must not count on the request's body.
  if (!answer && route == nullptr) answer = run(fallback_, request);
  if (answer) apply_answer_headers(*answer);
  return answer;
}

HttpResponse Router::handle(const HttpRequest& request) const {
  const Route* route = match(request.path());
  auto answer = refusal(request, route);
  // handler_for cannot give null here, because refusal has already answered a route that lacks the
  // method.
  if (!answer) answer = run(route != nullptr ? handler_for(*route, request.method)->handler : fallback_, request);
  apply_answer_headers(*answer);
  return std::move(*answer);
}

Work Router::work_for(const HttpRequest& request) const {
  const Route* route = match(request.path());
  const MethodHandler* entry = route != nullptr ? handler_for(*route, request.method) : nullptr;
  return entry != nullptr ? entry->work : Work::kQuick;
}

}  // namespace qz::server
