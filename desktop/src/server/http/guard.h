#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "server/http/http_types.h"

namespace qz::server {

// True when the Host or Origin value names this server: trailing "/" removed, ASCII
// lower-cased, one "http://" removed, then "127.0.0.1:<port>" or "localhost:<port>".
bool is_own_origin(std::uint16_t port, std::string_view value);

// The guard's refusal on the headers as received: 400 "host" for a second Host header, 403 "host",
// 403 "origin", or 403 "origin" for a request that a browser marks as sent by another site and
// that is not a navigation to a page; nothing when the request may pass.
std::optional<HttpResponse> local_server_guard(std::uint16_t port, const HttpRequest& request);

}  // namespace qz::server
