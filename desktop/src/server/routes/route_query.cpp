/*
 * Reads single query values and turns the `server` value into a known server id and its data
 * folder.
 */
#include "server/routes/route_query.h"

#include "state/app_state.h"
#include "server/routes/server_id.h"

namespace qz::server {

// The result is a view into `query`, which must outlive it. A key with an empty value gives an
// empty view, not nothing.
std::optional<std::string_view> query_value(const QueryMap& query, const std::string& key) {
  const auto it = query.find(key);
  if (it == query.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::string query_server_id(const AppState& state, const QueryMap& query) {
  return resolve_server_id(state.servers, query_value(query, "server"));
}

std::filesystem::path query_server_dir(const AppState& state, const QueryMap& query) {
  return state.law_data_dir / query_server_id(state, query);
}

}  // namespace qz::server
