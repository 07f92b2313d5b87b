/*
 * Serves player counts per game server and wiki search results, both taken from remote services
 * and remembered for a while. Counts are merged from one call per project into a single object,
 * kept in the route object under a mutex. Search results go to the shared site cache under the
 * normalized query, so differently typed forms of one search share an entry. A failed project call
 * is passed over, whereas a failed search is answered as unavailable.
 */
#include "server/remote/online_wiki_routes.h"

#include "common/unicode_text.h"
#include "state/app_state.h"
#include "net/form_encoding.h"
#include "search/whitespace_tokens.h"
#include "server/http/query.h"
#include "server/http/responses.h"
#include "server/remote/answer_limits.h"
#include "server/remote/site_data.h"
#include "server/routes/route_text.h"

namespace qz::server {
namespace {

constexpr std::uint64_t kOnlineMaxAge = 60;
constexpr std::uint64_t kWikiSearchMaxAge = 600;
constexpr const char* kProjects[] = {"solvanne", "tarbeliaonline"};

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  // next_code_point moves pos past one character, so two Cyrillic letters count as 2 although they
  // take 4 bytes.
  for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
  return count;
}

}  // namespace

void merge_online_counts(const Json& answer, Json& counts) {
  if (!answer.is_object()) return;
  const auto result = answer.find("result");
  if (result == answer.end() || !result->is_object()) return;
  const auto servers = result->find("servers");
  if (servers == result->end() || !servers->is_array()) return;
  for (const auto& server : *servers) {
    if (!server.is_object()) continue;
    const auto id = server.find("id");
    const auto players = server.find("players");
    if (id == server.end() || !id->is_string() || players == server.end()) continue;
    // 12 and 0 are taken; -1, 12.5 and the text "12" are skipped. The JSON type can hold a whole
    // number as signed or unsigned, so both are tested.
    const bool whole = players->is_number_unsigned() || (players->is_number_integer() && players->get<std::int64_t>() >= 0);
    if (!whole) continue;
    // An id seen again, even from a later project, replaces the earlier count.
    counts[id->get<std::string>()] = *players;
  }
}

std::string normalize_wiki_query(std::string_view q) {
  // "  Red   FOX " becomes "red fox". The cut to 60 characters comes last, so extra blanks do not
  // use up the limit.
  const std::string lower = unicode_lower(q);
  const std::string joined = search::join_blank(search::whitespace_tokens(lower));
  return std::string(first_chars(joined, 60));
}

std::optional<Json> OnlineRoutes::fresh_counts(std::chrono::steady_clock::time_point now) {
  std::lock_guard guard(lock_);
  if (!counts_ || !is_fresh(counts_->first, now, kOnlineMaxAge)) return std::nullopt;
  // The caller gets a copy, which it can use after the lock is released.
  return counts_->second;
}

Result<HttpResponse> OnlineRoutes::online(AppState& state, const HttpRequest&) {
  if (auto counts = fresh_counts(state.clock.now())) return json_response(*counts);
  Json counts = Json::object();
  for (const char* project : kProjects) {
    net::OutgoingRequest call;
    call.url = state.endpoints.servers_api_base + "/meta/servers?project=" + project + "&region=ru&isTest=false";
    call.timeout = std::chrono::seconds(10);
    call.body_limit = kJsonAnswerLimit;
    // One call per project, never a second one on a new connection.
    call.send_once = true;
    const auto result = state.http->send(call);
    if (!result.response) continue;
    // The status is not looked at; an answer that is not JSON (or not whole) counts as {}.
    const auto answer = result.error ? std::nullopt : parse_json_text(result.response->body);
    if (answer) merge_online_counts(*answer, counts);
  }
  {
    // The lock is taken for the store and not during the calls, so requests arriving meanwhile do
    // not wait on it for the network; they may fetch the counts too.
    std::lock_guard guard(lock_);
    // Stored even when no project answered: the empty object is then served until it is no longer
    // fresh.
    counts_ = std::make_pair(state.clock.now(), counts);
  }
  return json_response(counts);
}

Result<HttpResponse> handle_wiki_search(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const auto q = query.find("q");
  const std::string normalized = normalize_wiki_query(q == query.end() ? std::string_view() : std::string_view(q->second));
  // Counted after normalizing, so " a " is one character and gets {} without a call. A missing q
  // counts as empty.
  if (code_point_count(normalized) < 2) return json_response(Json::object());

  const std::string key = "wiki_search:" + normalized;
  if (auto cached = cached_value(state.site_cache, key, kWikiSearchMaxAge, state.clock.now())) return json_response(*cached);

  net::OutgoingRequest call;
  call.url = state.endpoints.wiki_base + "/api/search?search=" + net::form_url_encode(normalized);
  call.headers = {{"user-agent", std::string("Zumbrix5Helper (+") + kDefaultSiteBase + ")"}};
  call.timeout = std::chrono::seconds(8);
  call.body_limit = kJsonAnswerLimit;
  const auto result = state.http->send(call);
  if (!result.complete() || (result.response->status >= 400 && result.response->status <= 599)) {
    return unavailable("нет сети");
  }
  auto answer = parse_json_text(result.response->body);
  if (!answer || !answer->is_object() || !answer->contains("data")) return unavailable("нет сети");
  Json data = (*answer)["data"];
  // Only a usable answer reaches this line, so a failed search is tried again on the next request.
  // The size given is that of the whole body as received, not of data alone.
  store_value(state.site_cache, key, data, result.response->body.size(), state.clock.now());
  return json_response(data);
}

}  // namespace qz::server
