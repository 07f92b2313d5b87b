#pragma once
#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

// Paths without a route: GET goes to the main page in host mode, every other method gets 404.
Result<HttpResponse> handle_fallback(AppState& state, const HttpRequest& request);

// GET /ui: the page folder's address with its slash.
Result<HttpResponse> redirect_ui_root(AppState& state, const HttpRequest& request);

}  // namespace qz::server
