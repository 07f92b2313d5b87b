#include "host/window_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/fatal.h"
#include "host/app_handle.h"
#include "host/external_links.h"
#include "host/geometry.h"
#include "host/memo_window.h"
#include "host/overlay_upkeep.h"
#include "host/placement.h"
#include "host/shell_services.h"
#include "keys/hotkey_settings.h"
#include "update/update_install.h"
#include "update/update_state.h"

namespace qz::host {
namespace {

const Json& member(const CommandCall& call, const char* name) {
  static const Json missing;
  if (!call.args.is_object()) return missing;
  const auto it = call.args.find(name);
  return it == call.args.end() ? missing : *it;
}

Error bad(const CommandCall& call, const char* name, const char* kind) {
  return Error{"invalid args `" + std::string(name) + "` for command `" + call.name + "`: expected " + kind};
}

Result<double> number_arg(const CommandCall& call, const char* name) {
  const Json& v = member(call, name);
  if (!v.is_number()) return bad(call, name, "a number");
  return v.get<double>();
}

Result<bool> bool_arg(const CommandCall& call, const char* name) {
  const Json& v = member(call, name);
  if (!v.is_boolean()) return bad(call, name, "a boolean");
  return v.get<bool>();
}

Result<std::string> string_arg(const CommandCall& call, const char* name) {
  const Json& v = member(call, name);
  if (!v.is_string()) return bad(call, name, "a string");
  return v.get<std::string>();
}

void start_detached(std::function<void()> body, const char* what) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    fatal_error(std::string(what) + ": " + e.what());
  }
}

void place(Host& host, double cx, double cy) {
  if (!host.has_window(kMain) || !host.has_window(kBubble)) return;
  const Rect b = window_rect(host, kBubble);
  const Point c{b.x + b.width * 0.5, b.y + b.height * 0.5};
  const Rect work = monitor_work_area(host, kMain, c);
  const Rect m = window_rect(host, kMain);
  if (host.is_minimized(kMain).value_or(false)) host.unminimize(kMain);
  double zoom;
  {
    std::lock_guard guard(window_layout().lock);
    zoom = window_layout().value.zoom_factor;
  }
  const double k = zoom * scale_or_one(host, kMain);
  double x = std::min(c.x - cx * k, work.x + work.width - m.width);
  x = std::max(x, work.x);
  double y = std::min(c.y - cy * k, work.y + work.height - m.height);
  y = std::max(y, work.y);
  move_window_outer(host, kMain, x, y);
  park_window(host, kBubble);
  host.show(kMain);
  host.focus(kMain);
}

void shrink(Host& host, double cx, double cy) {
  if (!host.has_window(kMain) || !host.has_window(kBubble)) return;
  if (host.is_minimized(kBubble).value_or(false)) host.unminimize(kBubble);
  const Rect m = window_rect(host, kMain);
  const double s = scale_or_one(host, kMain);
  double zoom;
  {
    std::lock_guard guard(window_layout().lock);
    WindowLayout& l = window_layout().value;
    if (!l.main_height || m.height / s > *l.main_height) l.main_height = m.height / s;
    l.avatar_x = cx;
    zoom = l.zoom_factor;
  }
  move_window_outer(host, kBubble, m.x + cx * zoom * s - 56 * s * 0.5, m.y + cy * zoom * s - 56 * s * 0.5);
  park_window(host, kMain);
}

void resize_to(Host& host, const std::string& label, double w, double h) {
  const Rect r = window_rect(host, label);
  {
    std::lock_guard guard(window_layout().lock);
    window_layout().value.main_height = h;
  }
  if (is_parked_x(r.x)) {
    host.set_size_logical(label, Size{w, h});
    return;
  }
  const double s = scale_or_one(host, label);
  const Rect work = monitor_work_area(host, label, Point{r.x + r.width * 0.5, r.y + 10});
  host.set_size_logical(label, Size{w, h});
  double x = (work.x + work.width * 0.5 < r.x + r.width * 0.5) ? r.x + r.width - w * s : r.x;
  x = std::max(std::min(x, work.x + work.width - w * s), work.x);
  const double y = std::max(std::min(r.y, work.y + work.height - h * s), work.y);
  move_window_outer(host, label, x, y);
}

void zoom(Host& host, const std::string& label, double f) {
  const double z = std::min(std::max(f, 0.6), 2.0);
  {
    std::lock_guard guard(window_layout().lock);
    window_layout().value.zoom_factor = z;
  }
  host.set_zoom(label, z);
}

std::string hotkeys_reply() {
  const auto [status, message] = voice_services().last_voice_status();
  start_detached(
      [status = status, message = message] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        voice_services().emit_voice_status(status, message);
      },
      "voice status thread");
  const keys::HotkeySettings settings = keys::load_hotkey_settings();
  Json object = Json::object();
  object["collapse"] = settings.collapse;
  object["memo"] = settings.memo;
  object["talk"] = settings.talk;
  return to_json_text(object);
}

void restart_update() {
  std::optional<update::UpdatePackage> package;
  {
    update::LockedUpdateState& state = update::update_state();
    std::lock_guard guard(state.lock);
    package = std::move(state.value.package);
    state.value.package.reset();
  }
  if (!package) return;
  voice_services().stop_voice_servers();
  if (update::verify_and_install(*package)) update::restart_application();
}

}  // namespace

std::optional<std::uint8_t> opacity_alpha(double v) {
  const double clamped = std::min(std::max(v, 0.4), 1.0);
  if (clamped >= 0.999) return std::nullopt;
  const double alpha = std::min(std::max(clamped * 255.0, 0.0), 255.0);
  return static_cast<std::uint8_t>(alpha);
}

bool invoke_handler(CommandCall call) {
  static const char* const kNames[] = {"capture", "close", "expand", "hotkeys", "memo", "opacity", "open_url",
                                       "place", "resize_to", "restart_update", "ring", "shrink", "top", "zoom"};
  if (std::find_if(std::begin(kNames), std::end(kNames), [&](const char* n) { return call.name == n; }) ==
      std::end(kNames)) {
    return false;
  }
  Host& host = *call.host;
  const std::string& name = call.name;
  auto answer = [&](Result<Json> value) { call.reply(std::move(value)); };
  auto done = [&] { answer(Json(nullptr)); };

  if (name == "capture") {
    auto kind = string_arg(call, "kind");
    if (!kind) return answer(kind.error()), true;
    if (hotkey_services().begin_capture(*kind)) voice_services().spawn_recording_finish();
    done();
  } else if (name == "close") {
    done();
    host.request_exit(0);
  } else if (name == "expand") {
    expand_from_bubble(host);
    done();
  } else if (name == "hotkeys") {
    answer(Json(hotkeys_reply()));
  } else if (name == "memo") {
    Host* handle = &host;
    std::thread([handle] { handle->post([](Host& h) { toggle_memo_window(h); }); }).detach();
    done();
  } else if (name == "opacity") {
    auto v = number_arg(call, "v");
    if (!v) return answer(v.error()), true;
    host.set_alpha(call.window, opacity_alpha(*v));
    done();
  } else if (name == "open_url") {
    auto url = string_arg(call, "url");
    if (!url) return answer(url.error()), true;
    if (url->rfind("https://", 0) == 0 || url->rfind("http://", 0) == 0 || url->rfind("tg://", 0) == 0) {
      open_external_link(*url);
    }
    done();
  } else if (name == "place" || name == "shrink") {
    auto cx = number_arg(call, "cx");
    if (!cx) return answer(cx.error()), true;
    auto cy = number_arg(call, "cy");
    if (!cy) return answer(cy.error()), true;
    if (name == "place") {
      place(host, *cx, *cy);
    } else {
      shrink(host, *cx, *cy);
    }
    done();
  } else if (name == "resize_to") {
    auto w = number_arg(call, "w");
    if (!w) return answer(w.error()), true;
    auto h = number_arg(call, "h");
    if (!h) return answer(h.error()), true;
    resize_to(host, call.window, *w, *h);
    done();
  } else if (name == "restart_update") {
    restart_update();
    done();
  } else if (name == "ring") {
    auto kind = string_arg(call, "kind");
    if (!kind) return answer(kind.error()), true;
    if (host.has_window(kBubble)) host.emit("ring", Json(*kind));
    done();
  } else if (name == "top") {
    auto on = bool_arg(call, "on");
    if (!on) return answer(on.error()), true;
    host.set_always_on_top(call.window, *on);
    if (*on) {
      turn_keep_on_top_on(host);
    } else {
      turn_keep_on_top_off();
    }
    done();
  } else if (name == "zoom") {
    auto f = number_arg(call, "f");
    if (!f) return answer(f.error()), true;
    zoom(host, call.window, *f);
    done();
  }
  return true;
}

}  // namespace qz::host
