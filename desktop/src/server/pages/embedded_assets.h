#pragma once
// Serving the embedded page files and the page routes built on them.

#include <string>
#include <string_view>

#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

// The media type for a requested path, from the extension of its last component
// ("/" and "\" both separate components); "application/octet-stream" when unknown.
std::string_view content_type_for_path(std::string_view path);

// 200 with the embedded file of that path (backslashes read as "/"), or 404 {"detail":"Not Found"}.
Result<HttpResponse> serve_embedded_asset(std::string_view path);

// GET /ui/{*path}: the percent-decoded rest of the path after "/ui/".
Result<HttpResponse> handle_ui_asset(AppState& state, const HttpRequest& request);
// GET /ui/: the main page.
Result<HttpResponse> handle_ui_index(AppState& state, const HttpRequest& request);
// GET /ui/servers.js: the data folder's servers.json as a script setting window.SERVERS.
Result<HttpResponse> handle_servers_js(AppState& state, const HttpRequest& request);
// GET /desk/bubble.html and GET /ui/qwebchannel.js: the two frame texts.
Result<HttpResponse> handle_bubble_page(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_qwebchannel_shim(AppState& state, const HttpRequest& request);

}  // namespace qz::server
