/*
 * Looks up dossiers in the penalty data of the server named by the query. Keys have the form code,
 * "|", article. Both handlers turn the law's name into codes with classify_law_code; one then
 * looks up a single article, the other lists the articles filed under those codes.
 */
#include "server/routes/dossier_routes.h"

#include "common/unicode_text.h"
#include "server/http/responses.h"
#include "server/routes/route_query.h"
#include "server/routes/route_text.h"

namespace qz::server {

std::vector<std::string> classify_law_code(std::optional<std::string_view> law) {
  // A missing law becomes an empty name, which matches neither stem and gives no codes.
  const std::string name = unicode_lower(law.value_or(std::string_view()));
  // The stem without its ending matches every grammatical form. A name with both stems gets УК
  // alone, as this test comes first.
  if (name.find("уголовн") != std::string::npos) return {"УК"};
  if (name.find("административн") != std::string::npos) return {"АК", "КоАП"};
  return {};
}

std::vector<std::string> filter_law_keys(const JsonMembers& dossier, const std::vector<std::string>& codes) {
  std::vector<std::string> articles;
  for (const auto& [key, record] : dossier) {
    const std::size_t bar = key.find('|');
    if (bar == std::string::npos) continue;
    const std::string_view code = std::string_view(key).substr(0, bar);
    for (const auto& wanted : codes) {
      // The whole code must be equal, not just its start: with УК wanted, "УК|105" gives "105",
      // while "УКХ|105" is passed over.
      if (code == wanted) {
        articles.push_back(key.substr(bar + 1));
        break;
      }
    }
  }
  return articles;
}

Result<HttpResponse> handle_dossier(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const auto data = load_penalty_data(state, query_server_id(state, query));
  if (!data) return data.error();
  const auto& dossier = (*data)->dossier;
  const std::string article(trim_unicode_white_space(query_value(query, "article").value_or(std::string_view())));
  // Codes are tried in order and the first hit wins, so for an administrative law АК goes before
  // КоАП.
  for (const auto& code : classify_law_code(query_value(query, "law"))) {
    if (const auto it = dossier.find(code + "|" + article); it != dossier.end()) {
      return json_response(it->second);
    }
  }
  // An unknown law or article is answered with JSON null, not with an error.
  return json_response(nullptr);
}

Result<HttpResponse> handle_dossier_list(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const auto data = load_penalty_data(state, query_server_id(state, query));
  if (!data) return data.error();
  return json_response(filter_law_keys((*data)->dossier, classify_law_code(query_value(query, "law"))));
}

}  // namespace qz::server
