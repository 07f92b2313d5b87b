#pragma once
// The app-control routes: updater state, the start-at-log-on switch, showing the main window.

#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

Result<HttpResponse> handle_update_status(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_autostart_get(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_autostart_set(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_show(AppState& state, const HttpRequest& request);

}  // namespace qz::server
