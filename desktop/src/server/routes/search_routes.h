#pragma once
// GET /ui/search, /v1/rules/search and /ui/warm. The searches run on the listener's search
// threads that call their handlers, which are blocking threads of their own, so a search needs
// no hand-over to another thread; their inner work is shared with the search pool. Warm-up runs
// on the search pool and is not waited for.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"
#include "server/http/blocking_pool.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

// The search pool's shape. Searches use the embedding model's own threads; more parallel tasks
// than 16 only wait on each other. A search hands up to four parts of its vector list to the
// pool, so four threads stay: a search after a quiet while does not wait for threads to start.
inline constexpr std::size_t kSearchPoolThreads = 16;
inline constexpr IdleThreads kSearchPoolIdle{.kept = 4};

// The search routes with the pool of their inner work and engine loads. The route table holds
// it; its destruction waits for the warm-ups still running, so the state they use (held by the
// route table too) must outlive it.
class SearchRoutes {
 public:
  SearchRoutes();

  Result<HttpResponse> search(AppState& state, const HttpRequest& request);
  Result<HttpResponse> rules_search(AppState& state, const HttpRequest& request);
  Result<HttpResponse> warm(AppState& state, const HttpRequest& request);

 private:
  BlockingPool pool_;
};

// `k` as an unsigned 64-bit decimal with an optional leading "+"; 6 otherwise.
std::uint64_t parse_hit_count(std::optional<std::string_view> k);

// The question trimmed of Unicode white space and cut to its first 500 characters.
std::string search_question(std::optional<std::string_view> q);

// Runs the task on the calling thread and answers its list as a JSON array; [] when the task
// ended with an exception; the task's unavailable error (a line on standard error, then 503) when
// its files cannot be read now.
Result<HttpResponse> task_list_response(const std::function<Result<std::vector<Json>>()>& task);

}  // namespace qz::server
