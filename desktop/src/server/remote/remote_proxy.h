#pragma once
// POST /v1/ask, POST /v1/rules/ask and GET /v1/limits, forwarded to the maker's web service with
// the device id and, when signed in, the session's bearer token; the answer comes back unchanged.

#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

Result<HttpResponse> remote_proxy(AppState& state, const HttpRequest& request);

}  // namespace qz::server
