#pragma once
// GET /ui/search, /v1/rules/search and /ui/warm: the search engine's tasks run on the blocking
// pool while the request waits (warm-up does not wait).

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

Result<HttpResponse> handle_search(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_rules_search(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_warm(AppState& state, const HttpRequest& request);

// `k` as an unsigned 64-bit decimal with an optional leading "+"; 6 otherwise.
std::uint64_t parse_hit_count(std::optional<std::string_view> k);

// The question trimmed of Unicode white space and cut to its first 500 characters.
std::string search_question(std::optional<std::string_view> q);

// The task's list as a JSON array; [] when the task ended with an exception; the task's
// unavailable error (a line on standard error, then 503) when its files cannot be read now.
Result<HttpResponse> task_list_response(std::future<Result<std::vector<Json>>> task);

}  // namespace qz::server
