/*
 * Wraps a route handler so that a body with invalid UTF-8 gets a 400 reply; the wrapper owns the
 * handler and otherwise passes its result through unchanged.
 */
#include "server/routes/text_body.h"

#include <utility>

#include "common/utf8.h"

namespace qz::server {

Handler with_text_body(Handler handler) {
  return [handler = std::move(handler)](AppState& state, const HttpRequest& request) -> Result<HttpResponse> {
    if (is_valid_utf8(request.body)) return handler(state, request);
    HttpResponse rejected;
    rejected.status = 400;
    rejected.set_header("Content-Type", "text/plain; charset=utf-8");
    rejected.body = "request body is not valid UTF-8";
    return rejected;
  };
}

}  // namespace qz::server
