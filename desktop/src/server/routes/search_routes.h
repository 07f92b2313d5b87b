#pragma once
// GET /ui/search, /v1/rules/search and /ui/warm. The searches run on the listener's search
// threads that call their handlers, which are blocking threads of their own, so a search needs
// no hand-over to another thread; their inner work is shared with the blocking pool. Warm-up runs
// on the blocking pool and is not waited for.

#include <cstdint>
#include <functional>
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

// Runs the task on the calling thread and answers its list as a JSON array; [] when the task
// ended with an exception; the task's unavailable error (a line on standard error, then 503) when
// its files cannot be read now.
Result<HttpResponse> task_list_response(const std::function<Result<std::vector<Json>>()>& task);

}  // namespace qz::server
