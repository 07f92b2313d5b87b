/*
 * Builds a small router: a redirect for GET /ui and a fallback for what no route takes.
 */
#include "server/routes.h"

#include "server/page_routes.h"

namespace qz::server {

std::shared_ptr<const Router> build_router(std::shared_ptr<AppState> state) {
  auto router = std::make_shared<Router>(std::move(state));
  (*router)
      .route("GET", "/ui", redirect_ui_root)
      .fallback(handle_fallback);
  return router;
}

}  // namespace qz::server
