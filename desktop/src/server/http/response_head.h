#pragma once
// The status line and header block of an answer, as written to the connection.

#include <string>

#include "server/http/http_types.h"

namespace qz::server {

// Whether an answer with this status may carry a body: not 1xx, 204 or 304.
bool status_has_body(int status);

// "HTTP/1.1 <status> <reason>", the answer's own headers, then Content-Length (none for 1xx, 204
// and 304) and Connection. A header whose name or value could end its line is left out; an
// answer with a body and no Content-Type is sent as "application/octet-stream".
std::string response_head(const HttpResponse& response, bool keep_alive);

}  // namespace qz::server
