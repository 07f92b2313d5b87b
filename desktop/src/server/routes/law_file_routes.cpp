/*
 * Serves the JSON files in the data directory of the server that the query selects. Fixed files go
 * through server_file; rules documents and tables of contents are named by the request, so
 * is_plain_file_name checks the name before a path is built from it. A table of contents goes out
 * whole from the file, or as a shortened copy: its first chapters, or all of it without texts. The
 * shortened copies come through copies_, which TocRoute keeps between requests.
 */
#include "server/routes/law_file_routes.h"

#include <charconv>
#include <filesystem>
#include <optional>

#include "common/json_text.h"
#include "common/unicode_text.h"
#include "server/http/responses.h"
#include "server/routes/route_query.h"
#include "server/routes/toc_cache.h"
#include "server/routes/route_text.h"

namespace qz::server {
namespace {

// A few copies of the largest laws; one larger than this is written anew each time.
constexpr std::size_t kTocCopyBytes = 32 * 1024 * 1024;

// A number of articles for the first chapters: decimal digits alone, 1 to 100,000.
std::optional<std::size_t> head_articles(std::string_view text) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars skips no blanks and takes no plus sign, nor a minus for an unsigned type. The end
  // check refuses trailing text: "12a" stops after 12 and gives nothing. A number too large for
  // size_t sets ec.
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > 100000) return std::nullopt;
  return n;
}

Result<HttpResponse> server_file(const AppState& state, const HttpRequest& request, const char* file_name) {
  return json_file_response(query_server_dir(state, parse_query(request.query())) / file_name);
}

}  // namespace

// Accepts a name only if it stays a single path component: "a/b", "C:x" and anything with ".." are
// refused, and so is an empty name. The callers append ".json" afterwards.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos || name.find("..") != std::string_view::npos) {
    return false;
  }
  // The name is read by code points, not bytes, so control characters outside ASCII are found too;
  // next_code_point moves `pos` on.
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
  // A missing or refused name gets the same answer, not found, whereas toc answers bad request for
  // its `code`.
  if (!doc || !is_plain_file_name(*doc)) return not_found();
  return json_file_response(query_server_dir(state, query) / "rules" / (std::string(*doc) + ".json"));
}

TocRoute::TocRoute() : copies_(kTocCopyBytes) {}

Result<HttpResponse> TocRoute::toc(AppState& state, const HttpRequest& request) {
  const auto query = parse_query(request.query());
  const auto code = query_value(query, "code");
  if (!code || !is_plain_file_name(*code)) return bad_request("code");
  const auto path = query_server_dir(state, query) / "toc" / (std::string(*code) + ".json");
  const auto head = query_value(query, "head");
  const auto full = query_value(query, "full");
  // `head` outranks `full`: with head=5&full=1 the first chapters are sent. Any `full` other than
  // "1" or "true" gives the copy without texts.
  if (!head && full && (*full == "1" || *full == "true")) return json_file_response(path);
  std::optional<TocCopy> copy;
  if (head) {
    const auto articles = head_articles(*head);
    // A bad `head`, such as 0 or an empty value, is refused and does not fall back to the copy
    // without texts.
    if (!articles) return bad_request("head");
    copy = toc_first_chapters(*articles);
  } else {
    copy = toc_without_texts();
  }
  const auto text = copies_.get(path, *copy);
  if (!text) {
    // Only the unavailable error is reworded with the path; other errors pass on unchanged.
    if (text.error().kind == ErrorKind::unavailable) return file_unavailable(path.string(), text.error());
    return text.error();
  }
  // A call that succeeds can still hold no text; this must be tested before the text is used as
  // the body.
  if (!*text) return not_found();
  HttpResponse response;
  response.set_header("Content-Type", "application/json");
  response.shared_body = *text;
  return response;
}

}  // namespace qz::server
