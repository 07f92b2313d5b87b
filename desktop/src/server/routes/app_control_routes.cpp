#include "server/routes/app_control_routes.h"

#include <cmath>
#include <cstdlib>

#include "host/app_handle.h"
#include "host/placement.h"
#include "platform/autostart.h"
#include "server/http/responses.h"
#include "update/update_state.h"

namespace qz::server {
namespace {

// Unicode white space at either end, as UTF-8.
std::string_view trim_unicode_space(std::string_view text) {
  static const std::string_view kSpaces[] = {"\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                             "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                             "\u2029", "\u202f", "\u205f", "\u3000", "\u0085"};
  auto ascii = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  bool changed = true;
  while (changed && !text.empty()) {
    changed = false;
    if (ascii(text.front())) {
      text.remove_prefix(1);
      changed = true;
      continue;
    }
    if (ascii(text.back())) {
      text.remove_suffix(1);
      changed = true;
      continue;
    }
    for (std::string_view s : kSpaces) {
      if (text.size() >= s.size() && text.substr(0, s.size()) == s) {
        text.remove_prefix(s.size());
        changed = true;
        break;
      }
      if (text.size() >= s.size() && text.substr(text.size() - s.size()) == s) {
        text.remove_suffix(s.size());
        changed = true;
        break;
      }
    }
  }
  return text;
}

}  // namespace

HttpResponse handle_update_status(AppState&, const HttpRequest&) {
  update::LockedUpdateState& shared = update::update_state();
  Json reply = Json::object();
  {
    std::lock_guard guard(shared.lock);
    reply["enabled"] = std::getenv("QZ_NO_UPDATE") == nullptr;
    reply["state"] = shared.value.state;
    reply["new_version"] = shared.value.new_version;
    reply["progress"] = std::isfinite(shared.value.progress) ? Json(shared.value.progress) : Json(nullptr);
  }
  reply["version"] = update::kRunningVersion;
  return json_response(reply);
}

HttpResponse handle_autostart_get(AppState&, const HttpRequest&) {
  return json_response(Json{{"on", platform::autostart_enabled()}});
}

HttpResponse handle_autostart_set(AppState&, const HttpRequest& request) {
  platform::mark_autostart_chosen();
  const bool wish = trim_unicode_space(request.body) == "1";
  const bool ok = platform::set_autostart(wish);
  return json_response(Json{{"ok", ok}, {"on", platform::autostart_enabled()}});
}

HttpResponse handle_show(AppState&, const HttpRequest&) {
  host::run_on_main([](host::Host& host) { host::restore_main_window(host); });
  return json_response(Json{{"alive", true}, {"ok", true}});
}

}  // namespace qz::server
