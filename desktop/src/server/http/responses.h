#pragma once
// Answers shared by the routes of the local API.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/json_text.h"
#include "server/http/http_types.h"

namespace qz::server {

// 200 with the value as compact JSON, members sorted by name.
HttpResponse json_response(const Json& value, int status = 200);

// `status` with the error body {"detail": message}.
HttpResponse json_error_response(int status, std::string_view message);

// The stored JSON file byte for byte, streamed from the file, or 404 {"detail":"Not Found"} when
// it cannot be opened.
HttpResponse json_file_response(const std::filesystem::path& path);

// A redirect to `location` with an empty body.
HttpResponse redirect_response(int status, std::string location);

// Every answer leaves with "cache-control: no-store", replacing any value it had.
void apply_no_store(HttpResponse& response);

}  // namespace qz::server
