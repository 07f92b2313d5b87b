#pragma once
// The program's routes that call an outside service, each with the answer it gives when the
// service cannot be reached, for tables of what a broken service may send.

#include <string>
#include <vector>

#include "support/raw_http.h"

namespace qz::testing {

struct OutsideRoute {
  std::string method;
  std::string target;
  int status;
  std::string body;  // empty: only the status is compared
};

// With a signed-in session, so the routes that need one call out.
inline std::vector<OutsideRoute> outside_routes() {
  const std::string connect_error = R"({"detail":{"error":"нет связи с сервером: ConnectError"}})";
  const std::string no_network = R"({"detail":"нет сети"})";
  return {
      {"GET", "/ui/changes?server=server_15_X", 503, no_network},
      {"GET", "/ui/changes/item?name=a", 503, no_network},
      {"GET", "/ui/wiki/index?project=solvanne", 503, no_network},
      {"GET", "/ui/wiki/search?q=taxi", 503, no_network},
      {"GET", "/ui/online", 200, "{}"},
      {"POST", "/ui/auth/start", 503, ""},
      {"GET", "/ui/auth/poll?code=1", 200, R"({"status":"pending"})"},
      {"POST", "/v1/ask", 503, connect_error},
      {"POST", "/v1/rules/ask", 503, connect_error},
      {"GET", "/v1/limits", 503, connect_error},
      {"POST", "/ui/feedback", 200, R"({"ok":true})"},
  };
}

// The route's answer, with a JSON body for the POST routes.
inline RawResponse call_route(std::uint16_t port, const OutsideRoute& route) {
  return http_request(port, route.method, route.target, {"Content-Type: application/json"},
                      route.method == "POST" ? "{}" : "");
}

// Whether the answer is the route's answer for an unreachable service.
inline ::testing::AssertionResult answers_as_unreachable(const OutsideRoute& route, const RawResponse& reply) {
  if (reply.status == route.status && (route.body.empty() || reply.body == route.body)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << route.method << " " << route.target << " answered " << reply.status << " "
                                       << reply.body;
}

}  // namespace qz::testing
