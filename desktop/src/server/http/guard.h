#pragma once
#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "server/http/http_types.h"

namespace qz::server {

// True when the Host or Origin value names this server: trailing "/" removed, ASCII
// lower-cased, one "http://" removed, then "127.0.0.1:<port>" or "localhost:<port>".
bool is_own_origin(std::uint16_t port, std::string_view value);

// Whether the request may pass, on the headers as received. The refusal: bad request "host" for
// a second Host header, forbidden "host", forbidden "origin", or forbidden "origin" for a request
// that a browser marks as sent by another site and that is not a top-level navigation to a page.
Status local_server_guard(std::uint16_t port, const HttpRequest& request);

}  // namespace qz::server
