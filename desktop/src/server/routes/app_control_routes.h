#pragma once
// The app-control routes: updater state, the start-at-log-on switch, showing the main window.

#include <memory>

#include "common/result.h"
#include "server/http/http_types.h"
#include "server/routes/desktop_shell.h"

namespace qz {
struct AppState;
}

namespace qz::server {

Result<HttpResponse> handle_update_status(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_autostart_get(AppState& state, const HttpRequest& request);
Result<HttpResponse> handle_autostart_set(AppState& state, const HttpRequest& request);

// POST /ui/show brings the main window back through the desktop shell (null in headless mode).
class ShowRoute {
 public:
  explicit ShowRoute(std::shared_ptr<DesktopShell> shell) : shell_(std::move(shell)) {}
  Result<HttpResponse> show(AppState& state, const HttpRequest& request);

 private:
  const std::shared_ptr<DesktopShell> shell_;
};

}  // namespace qz::server
