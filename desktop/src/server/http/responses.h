#pragma once
// Answers shared by the routes of the local API.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/json_text.h"
#include "common/result.h"
#include "server/http/http_types.h"

namespace qz::server {

// 200 with the value as compact JSON, members sorted by name.
HttpResponse json_response(const Json& value, int status = 200);

// `status` with the error body {"detail": message}.
HttpResponse json_error_response(int status, std::string_view message);

// The stored JSON file byte for byte, streamed from the file; the not-found error when it is
// missing or not a regular file, file_unavailable when it is there but cannot be opened now.
Result<HttpResponse> json_file_response(const std::filesystem::path& path);

// The answer to a failed route: the kind's status (internal 500, not found 404, bad request 400,
// forbidden 403, unavailable 503, too large 413, unsupported media type 415) with the error body
// {"detail": message}.
HttpResponse error_response(const Error& error);

// The failures routes return; the router answers them with error_response.
Error not_found();                       // "Not Found"
Error bad_request(std::string field);    // the name of the field at fault
Error unavailable(std::string message);  // an outside service did not answer as it should
Error forbidden(std::string message);

// A file that is there but cannot be read or written now (out of descriptors or memory, an I/O
// error, no access): a line on standard error naming `what`, and the unavailable error with the
// system's message. What such a failure gave is never to be kept as missing or empty.
Error file_unavailable(std::string_view what, const Error& error);

// A redirect to `location` with an empty body.
HttpResponse redirect_response(int status, std::string location);

// Every answer leaves with "cache-control: no-store", replacing any value it had, and with the
// headers that keep any page from showing it inside a frame (no page of the program frames
// another): "Content-Security-Policy: frame-ancestors 'none'" and "X-Frame-Options: DENY".
void apply_answer_headers(HttpResponse& response);

}  // namespace qz::server
