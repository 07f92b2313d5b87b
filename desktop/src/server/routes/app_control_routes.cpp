/*
 * Answers the app-control requests: it reports the updater's state, reads or sets the autostart
 * switch and brings up the main window through the shell.
 */
#include "server/routes/app_control_routes.h"

#include <cmath>

#include "common/unicode_text.h"
#include "state/app_state.h"
#include "platform/autostart.h"
#include "server/http/responses.h"
#include "update/update_state.h"

namespace qz::server {

Result<HttpResponse> handle_update_status(AppState& state, const HttpRequest&) {
  update::LockedUpdateState& shared = *state.update_state;
  Json reply = Json::object();
  {
    // The fields are copied under one lock, so state, version and progress belong to the same
    // moment; the reply is built after the lock is released.
    std::lock_guard guard(shared.lock);
    reply["enabled"] = state.updates_enabled;
    reply["state"] = shared.value.state;
    reply["new_version"] = shared.value.new_version;
    // JSON has no number for NaN or infinity, so such a progress goes out as null.
    reply["progress"] = std::isfinite(shared.value.progress) ? Json(shared.value.progress) : Json(nullptr);
  }
  reply["version"] = update::kRunningVersion;
  return json_response(reply);
}

Result<HttpResponse> handle_autostart_get(AppState&, const HttpRequest&) {
  return json_response(Json{{"on", platform::autostart_enabled()}});
}

Result<HttpResponse> handle_autostart_set(AppState&, const HttpRequest& request) {
  platform::mark_autostart_chosen();
  // "1", with or without white space around it, means on; any other body, an empty one included,
  // means off.
  const bool wish = trim_unicode_white_space(request.body) == "1";
  const bool ok = platform::set_autostart(wish);
  // The switch is read back instead of echoing the wish, so "on" shows the real setting even when
  // "ok" is false.
  return json_response(Json{{"ok", ok}, {"on", platform::autostart_enabled()}});
}

Result<HttpResponse> ShowRoute::show(AppState&, const HttpRequest&) {
  if (shell_) shell_->show_main_window();
  return json_response(Json{{"alive", true}, {"ok", true}});
}

}  // namespace qz::server
