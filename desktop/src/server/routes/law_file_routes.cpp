#include "server/routes/law_file_routes.h"

#include <filesystem>

#include "common/json_text.h"
#include "common/unicode_text.h"
#include "server/http/responses.h"
#include "server/routes/route_query.h"
#include "server/routes/toc_cache.h"
#include "server/routes/route_text.h"

namespace qz::server {
namespace {

// A few tables of contents of the largest laws; one larger than this is written anew each time.
constexpr std::size_t kStrippedTocBytes = 32 * 1024 * 1024;

Result<HttpResponse> server_file(const AppState& state, const HttpRequest& request, const char* file_name) {
  return json_file_response(query_server_dir(state, parse_query(request.query())) / file_name);
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos || name.find("..") != std::string_view::npos) {
    return false;
  }
  for (std::size_t pos = 0; pos < name.size();) {
    if (is_control(next_code_point(name, pos))) return false;
  }
  return true;
}

Result<HttpResponse> handle_laws(AppState& state, const HttpRequest& request) { return server_file(state, request, "laws.json"); }

Result<HttpResponse> handle_dict(AppState& state, const HttpRequest& request) { return server_file(state, request, "dict.json"); }

Result<HttpResponse> handle_rules_docs(AppState& state, const HttpRequest& request) {
  return server_file(state, request, "rules_docs.json");
}

Result<HttpResponse> handle_home(AppState& state, const HttpRequest& request) { return server_file(state, request, "home.json"); }

Result<HttpResponse> handle_rules_doc(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const auto doc = query_value(query, "doc");
  if (!doc || !is_plain_file_name(*doc)) return not_found();
  return json_file_response(query_server_dir(state, query) / "rules" / (std::string(*doc) + ".json"));
}

TocRoute::TocRoute() : stripped_(kStrippedTocBytes) {}

Result<HttpResponse> TocRoute::toc(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const auto code = query_value(query, "code");
  if (!code || !is_plain_file_name(*code)) return bad_request("code");
  const auto path = query_server_dir(state, query) / "toc" / (std::string(*code) + ".json");
  const auto full = query_value(query, "full");
  if (full && (*full == "1" || *full == "true")) return json_file_response(path);
  const auto text = stripped_.get(path);
  if (!text) {
    if (text.error().kind == ErrorKind::unavailable) return file_unavailable(path.string(), text.error());
    return text.error();
  }
  if (!*text) return not_found();
  HttpResponse response;
  response.set_header("Content-Type", "application/json");
  response.shared_body = *text;
  return response;
}

}  // namespace qz::server
