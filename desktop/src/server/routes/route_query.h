#pragma once
// Query look-ups shared by the law-data routes.

#include <filesystem>
#include <optional>
#include <string_view>

#include "server/http/query.h"

namespace qz {
struct AppState;
}

namespace qz::server {

// The value of `key`, or nothing when the query does not hold it.
std::optional<std::string_view> query_value(const QueryMap& query, const std::string& key);

// The game-server id that the query's `server` resolves to.
std::string query_server_id(const AppState& state, const QueryMap& query);

// The folder of that game server in the law data directory.
std::filesystem::path query_server_dir(const AppState& state, const QueryMap& query);

}  // namespace qz::server
