#pragma once
// Player counts from the game projects' servers API, and the first project's game wiki search.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json_text.h"
#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

// GET /ui/online: {server id: players} of both projects, kept for 60 s by the route table.
class OnlineRoutes {
 public:
  Result<HttpResponse> online(AppState& state, const HttpRequest& request);

 private:
  std::optional<Json> fresh_counts(std::chrono::steady_clock::time_point now);

  std::mutex lock_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, Json>> counts_;
};

// GET /ui/wiki/search?q=: the wiki's `data` for the query, kept for 600 s; {} for a short query.
Result<HttpResponse> handle_wiki_search(AppState& state, const HttpRequest& request);

// Puts the counts of one servers API answer into `counts`: every element of result.servers with
// a string id and a non-negative integer players.
void merge_online_counts(const Json& answer, Json& counts);

// Lower case, white-space runs to one blank, no blanks at the ends, at most 60 characters.
std::string normalize_wiki_query(std::string_view q);

}  // namespace qz::server
