#pragma once
#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

// GET /ui/codes: the game server's codes.json value (members in name order).
Result<HttpResponse> handle_codes(AppState& state, const HttpRequest& request);

// GET /ui/penalty?uids=a,b: the penalty records of the listed uids that exist.
Result<HttpResponse> handle_penalty(AppState& state, const HttpRequest& request);

}  // namespace qz::server
