/*
 * Redirects to the page folder: a temporary 307 for unrouted GETs, a permanent 308 for the address
 * without its slash.
 */
#include "server/pages/page_routes.h"

#include "server/http/responses.h"

namespace qz::server {

Result<HttpResponse> handle_fallback(AppState&, const HttpRequest& request) {
  if (request.method == "GET") return redirect_response(307, "/ui/?host=qt");
  return not_found();
}

Result<HttpResponse> redirect_ui_root(AppState&, const HttpRequest&) { return redirect_response(308, "/ui/"); }

}  // namespace qz::server
