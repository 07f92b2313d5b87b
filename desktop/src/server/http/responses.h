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

// The stored JSON file byte for byte, streamed from the file, or the not-found error when it
// cannot be opened.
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

// A redirect to `location` with an empty body.
HttpResponse redirect_response(int status, std::string location);

// Every answer leaves with "cache-control: no-store", replacing any value it had.
void apply_no_store(HttpResponse& response);

}  // namespace qz::server
