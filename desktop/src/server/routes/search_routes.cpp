/*
 * Turns search requests into calls of the search tasks and their lists into JSON arrays. Both
 * searches take the search configuration first, then run their task on the calling thread and lend
 * it the pool for its inner work. Warm-up instead queues an engine load on that pool and replies
 * at once. The pool is shared by all three routes.
 */
#include "server/routes/search_routes.h"

#include <limits>

#include "common/decimal.h"
#include "common/unicode_text.h"
#include "state/app_state.h"
#include "search/search_meta.h"
#include "search/search_tasks.h"
#include "server/http/responses.h"
#include "server/routes/route_query.h"
#include "server/routes/route_text.h"

namespace qz::server {
namespace {

constexpr std::uint64_t kDefaultHitCount = 6;
constexpr std::size_t kQuestionChars = 500;

}  // namespace

// A missing value and one that does not parse both give the default; a parsed 0 is passed on as 0.
std::uint64_t parse_hit_count(std::optional<std::string_view> k) {
  if (!k) return kDefaultHitCount;
  return parse_unsigned_decimal(*k).value_or(kDefaultHitCount);
}

// Trimming comes before the cut, so leading blanks do not use up the 500 characters.
std::string search_question(std::optional<std::string_view> q) {
  return std::string(first_chars(trim_unicode_white_space(q.value_or(std::string_view())), kQuestionChars));
}

// A failure reported as a value becomes an error reply, whereas an exception becomes an empty
// list, which a client cannot tell from a search without hits.
Result<HttpResponse> task_list_response(const std::function<Result<std::vector<Json>>()>& task) {
  try {
    auto list = task();
    if (!list) return file_unavailable("search", list.error());
    return json_response(Json(std::move(*list)));
  } catch (...) {
    return json_response(Json::array());
  }
}

SearchRoutes::SearchRoutes() : pool_(kSearchPoolThreads, kSearchPoolIdle) {}

Result<HttpResponse> SearchRoutes::search(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const auto meta = state.engines.search_config->meta_or_error();
  if (!meta) return file_unavailable("search configuration", meta.error());
  // The task runs before this call returns, so references to `state` and the pool stay valid.
  // `mutable` lets the captured strings be moved into the search.
  return task_list_response([this, &state, meta = *meta, server = query_server_id(state, query),
                             question = search_question(query_value(query, "q")),
                             k = parse_hit_count(query_value(query, "k"))]() mutable {
    return search::law_search_task(state.engines, meta, std::move(server), std::move(question), k, &pool_);
  });
}

Result<HttpResponse> SearchRoutes::rules_search(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  std::optional<std::string> server;
  // Unlike the other two routes, the server is not resolved to a known id: an empty or missing
  // value is passed on as no server at all. The question is also passed on neither trimmed nor
  // cut.
  if (const auto value = query_value(query, "server"); value && !value->empty()) server = std::string(*value);
  const auto meta = state.engines.search_config->meta_or_error();
  if (!meta) return file_unavailable("search configuration", meta.error());
  return task_list_response(
      [this, &state, meta = *meta, question = std::string(query_value(query, "q").value_or(std::string_view())), server]() mutable {
        return search::rules_search_task(state.engines, meta, std::move(question), std::move(server), &pool_);
      });
}

Result<HttpResponse> SearchRoutes::warm(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  // The load may run after the request is gone, so the server id is captured by value; `state` is
  // captured by reference and must outlive the pool.
  pool_.spawn([this, &state, server = query_server_id(state, query)]() mutable {
    search::search_engine_load_task(state.engines, state.engines.search_config->meta(), std::move(server), &pool_);
  });
  // Says only that the load was queued; its outcome is not reported.
  return json_response(Json{{"ok", true}});
}

}  // namespace qz::server
