#pragma once
// The product site's changes feeds and game wiki indexes, through the site-data cache.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "server/http/http_types.h"

namespace qz {
struct AppState;
}

namespace qz::server {

// GET /ui/changes?server=: {"items": the feed of that game server's number}.
Result<HttpResponse> handle_changes(AppState& state, const HttpRequest& request);

// GET /ui/changes/item?name=: one change as the site has it.
Result<HttpResponse> handle_changes_item(AppState& state, const HttpRequest& request);

// GET /ui/wiki/index?project=: a project's wiki index, mirrored to a file for offline use.
Result<HttpResponse> handle_wiki_index(AppState& state, const HttpRequest& request);

// The number in a game-server id "server_<n>[_<name>]": an optional "+", then only digits,
// at most 4294967295.
std::optional<std::uint32_t> server_number(std::string_view server_id);

// 1 to 80 bytes of Unicode letters and digits, "_", "." and "-".
bool is_change_name(std::string_view name);

// 1 to 20 of the letters a to z.
bool is_project_name(std::string_view name);

}  // namespace qz::server
