#pragma once
// Routes by the raw request path: fixed paths first, then path prefixes, then the fallback.
// Every answer passes the no-store and no-framing layer and the host and origin guard. A
// handler's error (or exception, as an internal error) is answered here, as its kind's status
// and the error body.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

using Handler = std::function<Result<HttpResponse>(AppState&, const HttpRequest&)>;

// What a handler waits for, which decides the threads it runs on: each kind has threads of its
// own, so searches and outside services can never take the threads of the quick routes.
enum class Work {
  kQuick,    // small files and state in memory
  kSearch,   // waits for a search or an engine load in the blocking pool
  kLarge,    // a large answer from memory, its file parsed once (tables of contents)
  kOutside,  // waits for an outside service or the sound server, up to its time-out
};

class Router {
 public:
  explicit Router(std::shared_ptr<AppState> state);

  // A route for exactly this path. GET routes answer HEAD as well.
  Router& route(std::string_view method, std::string path, Handler handler, Work work = Work::kQuick);
  // A route for every path that begins with `prefix` and has no fixed route.
  Router& prefix_route(std::string_view method, std::string prefix, Handler handler, Work work = Work::kQuick);
  // The answer for paths without a route, whatever the method.
  Router& fallback(Handler handler);

  // The whole answer to a request.
  HttpResponse handle(const HttpRequest& request) const;

  // The answer of a request that ends before its handler (refused by the guard, no route,
  // method not allowed); nothing when the route's handler is to run with the request's body.
  std::optional<HttpResponse> answer_before_body(const HttpRequest& request) const;

  // The kind of work of the handler that answers the request.
  Work work_for(const HttpRequest& request) const;

 private:
  struct MethodHandler {
    std::string method;
    Handler handler;
    Work work;
  };
  struct Route {
    std::string path;
    bool is_prefix = false;
    std::vector<MethodHandler> methods;
  };

  Route& route_for(std::string path, bool is_prefix);
  const Route* match(std::string_view path) const;
  static const MethodHandler* handler_for(const Route& route, std::string_view method);
  static HttpResponse method_not_allowed(const Route& route);
  std::optional<HttpResponse> refusal(const HttpRequest& request, const Route* route) const;
  HttpResponse run(const Handler& handler, const HttpRequest& request) const;

  // Before the routes: the owners their handlers hold (and the work those still run) end first.
  std::shared_ptr<AppState> state_;
  std::vector<Route> routes_;
  Handler fallback_;
};

}  // namespace qz::server
