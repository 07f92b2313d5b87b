/*
 * Answers two look-ups from the cached law data of the server named in the query: the whole codes
 * value, or the penalty records for a list of uids.
 */
#include "server/routes/penalty_routes.h"

#include "server/http/responses.h"
#include "server/routes/penalty_data.h"
#include "server/routes/route_query.h"

namespace qz::server {

Result<HttpResponse> handle_codes(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const auto data = load_penalty_data(state, query_server_id(state, query));
  if (!data) return data.error();
  return json_response((*data)->codes);
}

Result<HttpResponse> handle_penalty(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const auto data = load_penalty_data(state, query_server_id(state, query));
  // The data is loaded before `uids` is examined, so a failed load is an error even for a request
  // that lists nothing.
  if (!data) return data.error();
  const auto& penalty = (*data)->penalty;
  Json found = Json::object();
  const auto uids = query_value(query, "uids");
  if (!uids) return json_response(found);
  std::string_view rest = *uids;
  // Walks the list comma by comma: "a,b" looks up "a", then "b", where no comma is left and the
  // loop ends after the look-up. Unknown uids are skipped, and a repeated one sets the same member
  // again.
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string uid(rest.substr(0, comma));
    if (const auto it = penalty.find(uid); it != penalty.end()) found[uid] = it->second;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return json_response(found);
}

}  // namespace qz::server
