#pragma once
// The law-data documents of a game server, sent from its folder of the law data directory.

#include <string_view>

#include "common/result.h"
#include "server/http/http_types.h"
#include "server/routes/toc_cache.h"

namespace qz {
struct AppState;
}

namespace qz::server {

// GET /ui/laws, /ui/dict, /ui/rules/docs, /ui/home: the stored file unchanged.
Result<HttpResponse> handle_laws(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_dict(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_rules_docs(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_home(AppState& state, const HttpRequest& request);

// GET /ui/rules/doc?doc=: one rules document; 404 for a name that is not plain.
Result<HttpResponse> handle_rules_doc(AppState& state, const HttpRequest& request);

// GET /ui/toc?code=&full=&head=: one law's table of contents, whole, without the article texts,
// or (head: a number of articles) only its first chapters with their texts (toc_first_chapters);
// the copies are kept within 32 MiB.
class TocRoute {
 public:
  TocRoute();

  Result<HttpResponse> toc(AppState& state, const HttpRequest& request);

 private:
  TocCopyCache copies_;
};

// A name that can only stand for one file in its folder: not empty, without "/", "\", ":",
// "..", and without control characters (NUL included).
bool is_plain_file_name(std::string_view name);

}  // namespace qz::server
