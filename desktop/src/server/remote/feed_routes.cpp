/*
 * Relays the product site's JSON for change feeds, single changes and wiki indexes. Each handler
 * takes a query value or its default, checks it before it becomes part of a remote path, and
 * fetches through the site-data cache with an age and a size limit. A wiki index is also copied to
 * the data folder, and that copy answers when the fetch fails.
 */
#include "server/remote/feed_routes.h"

#include <string>

#include "common/decimal.h"
#include "common/json_text.h"
#include "common/unicode_text.h"
#include "common/utf8.h"
#include "state/app_state.h"
#include "platform/file_replace.h"
#include "server/http/query.h"
#include "server/http/responses.h"
#include "server/remote/answer_limits.h"
#include "server/remote/site_data.h"
#include "server/routes/route_text.h"

namespace qz::server {
namespace {

constexpr std::uint64_t kFeedMaxAge = 60;
// Six hours in seconds: 6 * 3600 = 21600.
constexpr std::uint64_t kWikiIndexMaxAge = 21600;
// The offline copy of a wiki index: rw-r--r--.
constexpr auto kMirrorPermissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                    std::filesystem::perms::group_read | std::filesystem::perms::others_read;

std::string query_or(const QueryMap& query, const std::string& key, std::string fallback) {
  const auto it = query.find(key);
  // The fallback stands in for an absent key only; a key given with an empty value yields empty
  // text, which the handlers' checks then refuse.
  return it == query.end() ? std::move(fallback) : it->second;
}

Error no_network() { return unavailable("нет сети"); }

}  // namespace

std::optional<std::uint32_t> server_number(std::string_view server_id) {
  constexpr std::string_view kPrefix = "server_";
  if (!server_id.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = server_id.substr(kPrefix.size());
  // "server_15_x" leaves "15_x" and then "15"; without a second "_", find gives npos and the whole
  // rest is kept.
  digits = digits.substr(0, digits.find('_'));
  // The cap is the largest 32-bit value, so the cast below loses nothing.
  const auto value = parse_unsigned_decimal(digits, 0xFFFFFFFFull);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

bool is_change_name(std::string_view name) {
  // The size is in bytes, so a name holds at most 40 two-byte letters. UTF-8 is checked before the
  // loop decodes code points.
  if (name.empty() || name.size() > 80 || !is_valid_utf8(name)) return false;
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = next_code_point(name, pos);
    // No "/", "?" or "%" gets through, so the name stays within one segment of the path built in
    // handle_changes_item.
    if (!(is_unicode_alphanumeric(c) || c == U'_' || c == U'.' || c == U'-')) return false;
  }
  return true;
}

bool is_project_name(std::string_view name) {
  if (name.empty() || name.size() > 20) return false;
  for (const char c : name) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

Result<HttpResponse> handle_changes(AppState& state, const HttpRequest& request) {
  const std::string id = query_or(parse_query(request.query()), "server", "server_15_Lumora");
  const auto number = server_number(id);
  if (!number) return not_found();
  // Only the parsed number enters the file name, so "server_15_x" and "server_15" share one feed.
  auto feed = fetch_site_json(state, "feed_" + std::to_string(*number) + ".json", kFeedMaxAge, kJsonAnswerLimit);
  if (!feed) return no_network();
  return json_response(Json{{"items", std::move(*feed)}});
}

Result<HttpResponse> handle_changes_item(AppState& state, const HttpRequest& request) {
  const std::string name = query_or(parse_query(request.query()), "name", "");
  if (!is_change_name(name)) return bad_request("name");
  auto change = fetch_site_json(state, "n/" + name + ".json", kFeedMaxAge, kJsonAnswerLimit);
  if (!change) return no_network();
  return json_response(*change);
}

Result<HttpResponse> handle_wiki_index(AppState& state, const HttpRequest& request) {
  const std::string project = query_or(parse_query(request.query()), "project", "solvanne");
  if (!is_project_name(project)) return bad_request("project");
  // The check above limits project to the letters a to z, so it cannot add a separator to this
  // file name.
  const auto mirror = state.app_data_dir / ("wiki_" + project + ".json");
  if (auto index = fetch_site_json(state, "wiki/" + project + "/index.json", kWikiIndexMaxAge, kWikiIndexLimit)) {
    // A failed write leaves the older mirror in place.
    (void)platform::replace_file(mirror, to_json_text(*index), kMirrorPermissions);
    return json_response(*index);
  }
  if (auto offline = read_json_file(mirror)) return json_response(*offline);
  return no_network();
}

}  // namespace qz::server
