/*
 * Carries out the commands that pages send to the program. invoke_handler looks up the name, and
 * the handler checks its arguments, runs the step and replies, with null unless it has a result or
 * an error to give. The steps share the layout in the host's memory: shrink and resize_to record
 * the height, shrink the avatar's x and zoom the factor, which place and expand_from_bubble later
 * use. Its lock is held here just for the reads and writes, not during window calls.
 */
#include "host/window_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "host/geometry.h"
#include "host/memo_window.h"
#include "host/overlay_upkeep.h"
#include "host/placement.h"
#include "keys/hotkey_settings.h"
#include "update/app_updater.h"

namespace qz::host {
namespace {

// Gives a null value for an absent argument or a non-object args, so the callers' type checks
// reject a missing argument just like one of the wrong type. The reference points into the call or
// to the static, so it must not outlive the call.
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

// Puts the main window so that its avatar point lies on the bubble's centre, then swaps the two
// windows. The bubble's rectangle has to be read before park_window moves it away.
void place(Host& host, double cx, double cy) {
  if (!host.has_window(kMain) || !host.has_window(kBubble)) return;
  const Rect b = window_rect(host, kBubble);
  const Point c{b.x + b.width * 0.5, b.y + b.height * 0.5};
  const Rect work = monitor_work_area(host, kMain, c);
  const Rect m = window_rect(host, kMain);
  if (host.is_minimized(kMain).value_or(false)) host.unminimize(kMain);
  LockedLayout& layout = host.memory().layout;
  double zoom;
  {
    std::lock_guard guard(layout.lock);
    zoom = layout.value.zoom_factor;
  }
  const double k = zoom * scale_or_one(host, kMain);
  // With the bubble's centre at 1000, cx 40, zoom 1.25 and scale 1, x is 1000 - 50 = 950, if the
  // window's right edge still fits.
  double x = std::min(c.x - cx * k, work.x + work.width - m.width);
  // Applied last, so a window wider than the work area keeps its left edge inside.
  x = std::max(x, work.x);
  double y = std::min(c.y - cy * k, work.y + work.height - m.height);
  y = std::max(y, work.y);
  move_window_outer(host, kMain, x, y);
  park_window(host, kBubble);
  host.show(kMain);
  host.focus(kMain);
}

// The reverse of place: the bubble goes onto the avatar and the main window is parked. The main
// window's rectangle is read first, since parking changes its position.
void shrink(Host& host, double cx, double cy) {
  if (!host.has_window(kMain) || !host.has_window(kBubble)) return;
  if (host.is_minimized(kBubble).value_or(false)) host.unminimize(kBubble);
  const Rect m = window_rect(host, kMain);
  const double s = scale_or_one(host, kMain);
  LockedLayout& layout = host.memory().layout;
  double zoom;
  {
    std::lock_guard guard(layout.lock);
    WindowLayout& l = layout.value;
    // The remembered height only grows here. If expanding cut a window of 720 to 570 for lack of
    // room, shrinking it again keeps 720, so a later expand with more room gives the full height
    // back.
    if (!l.main_height || m.height / s > *l.main_height) l.main_height = m.height / s;
    l.avatar_x = cx;
    zoom = l.zoom_factor;
  }
  // On the avatar, inside the work area under it.
  const double edge = 56 * s;
  // With the window at 100, cx 40, zoom 1.25 and scale 2, the centre is 200; the bubble, 112 wide,
  // then starts at 144.
  const Point centre{m.x + cx * zoom * s, m.y + cy * zoom * s};
  const Rect work = monitor_work_area(host, kMain, centre);
  const double x = std::max(work.x, std::min(centre.x - edge * 0.5, work.x + work.width - edge));
  const double y = std::max(work.y, std::min(centre.y - edge * 0.5, work.y + work.height - edge));
  move_window_outer(host, kBubble, x, y);
  park_window(host, kMain);
}

void resize_to(Host& host, const std::string& label, double w, double h) {
  const Rect r = window_rect(host, label);
  {
    LockedLayout& layout = host.memory().layout;
    std::lock_guard guard(layout.lock);
    // Unlike shrink, this replaces the remembered height even with a smaller one, also while the
    // window is parked, so the next expand uses the size asked for.
    layout.value.main_height = h;
  }
  // A parked window takes the size but no move; fitting it to a work area would bring it back on
  // screen.
  if (is_parked_x(r.x)) {
    host.set_size_logical(label, Size{w, h});
    return;
  }
  const double s = scale_or_one(host, label);
  // The monitor is chosen by a point just under the top edge, so a window hanging over the bottom
  // still counts where its top is.
  const Rect work = monitor_work_area(host, label, Point{r.x + r.width * 0.5, r.y + 10});
  host.set_size_logical(label, Size{w, h});
  // The edge nearer the screen's side stays in place. On an area from 0 to 1920, a window at 1400
  // and 452 wide has its middle at 1626, past 960, so its right edge 1852 is kept: at width 600
  // and scale 1, x becomes 1252.
  double x = (work.x + work.width * 0.5 < r.x + r.width * 0.5) ? r.x + r.width - w * s : r.x;
  x = std::max(std::min(x, work.x + work.width - w * s), work.x);
  const double y = std::max(std::min(r.y, work.y + work.height - h * s), work.y);
  move_window_outer(host, label, x, y);
}

void zoom(Host& host, const std::string& label, double f) {
  // A request of 3 gives 2 and one of 0.3 gives 0.6. The limited value is also the one stored,
  // because place, shrink and expand multiply page pixels by it and must match what the page
  // shows.
  const double z = std::min(std::max(f, 0.6), 2.0);
  {
    LockedLayout& layout = host.memory().layout;
    std::lock_guard guard(layout.lock);
    layout.value.zoom_factor = z;
  }
  host.set_zoom(label, z);
}

// Returns the combinations as JSON text, so the page receives a string to parse and not an object.
std::string hotkeys_reply(Host& host, VoiceControl& voice) {
  // Read when the replay runs: a status that came meanwhile is the one the page must end with.
  host.post_later(std::chrono::milliseconds(300), [&voice](Host&) { voice.replay_voice_status(); });
  const keys::HotkeySettings settings = keys::load_hotkey_settings();
  Json object = Json::object();
  object["collapse"] = settings.collapse;
  object["memo"] = settings.memo;
  object["talk"] = settings.talk;
  return to_json_text(object);
}

void restart_update(CommandServices& services) {
  if (services.updater == nullptr) return;
  const std::optional<update::UpdatePackage> package = services.updater->take_ready_package();
  // Without a package the voice servers are left running; they are stopped only when an install is
  // about to start, and the restart follows only a successful install.
  if (!package) return;
  services.voice.stop_voice_servers();
  if (services.updater->install(*package)) services.updater->restart();
}

void done(CommandCall& call) { call.reply(Json(nullptr)); }

// An empty kind ends a running capture: its action keeps its combination, and the pages hear
// that the capture is over.
void capture_command(CommandCall& call) {
  auto kind = string_arg(call, "kind");
  if (!kind) return call.reply(kind.error());
  if (kind->empty()) {
    // When no capture was running there is nothing to announce, and the call is still answered
    // with null.
    if (auto ended = call.services.hotkeys.end_capture()) {
      call.host->emit("keys", Json::array({ended->first, ended->second, true}));
    }
  } else if (call.services.hotkeys.begin_capture(*kind)) {
    // The talk key was held when the capture began and its held flag has just been cleared, so the
    // recording is ended here and not left to the key's release.
    call.services.voice.spawn_recording_finish();
  }
  done(call);
}

void close_command(CommandCall& call) {
  // Answered before the exit is requested, so the page's call does not depend on how far the
  // shutdown gets.
  done(call);
  call.host->request_exit(0);
}

void expand_command(CommandCall& call) {
  expand_from_bubble(*call.host);
  done(call);
}

void hotkeys_command(CommandCall& call) { call.reply(Json(hotkeys_reply(*call.host, call.services.voice))); }

void memo_command(CommandCall& call) {
  // Posted, not called, so the reply neither waits for the toggle nor tells its outcome.
  call.host->post_later(std::chrono::milliseconds(0), [](Host& h) { toggle_memo_window(h); });
  done(call);
}

void opacity_command(CommandCall& call) {
  auto v = number_arg(call, "v");
  if (!v) return call.reply(v.error());
  call.host->set_alpha(call.window, opacity_alpha(*v));
  done(call);
}

void open_url_command(CommandCall& call) {
  auto url = string_arg(call, "url");
  if (!url) return call.reply(url.error());
  // rfind from position 0 tests the prefix alone, and case matters. An address with another scheme
  // is not opened, yet the page gets the same null reply.
  if (url->rfind("https://", 0) == 0 || url->rfind("http://", 0) == 0 || url->rfind("tg://", 0) == 0) {
    call.services.links.open(*url);
  }
  done(call);
}

// place and shrink: the avatar's point (cx, cy) in the main window.
template <void (*step)(Host&, double, double)>
void avatar_command(CommandCall& call) {
  // Both numbers are read before the step runs, so a bad cy rejects the call with no window moved.
  auto cx = number_arg(call, "cx");
  if (!cx) return call.reply(cx.error());
  auto cy = number_arg(call, "cy");
  if (!cy) return call.reply(cy.error());
  step(*call.host, *cx, *cy);
  done(call);
}

void resize_to_command(CommandCall& call) {
  auto w = number_arg(call, "w");
  if (!w) return call.reply(w.error());
  auto h = number_arg(call, "h");
  if (!h) return call.reply(h.error());
  resize_to(*call.host, call.window, *w, *h);
  done(call);
}

void restart_update_command(CommandCall& call) {
  restart_update(call.services);
  done(call);
}

void ring_command(CommandCall& call) {
  auto kind = string_arg(call, "kind");
  if (!kind) return call.reply(kind.error());
  if (call.host->has_window(kBubble)) call.host->emit("ring", Json(*kind));
  done(call);
}

void top_command(CommandCall& call) {
  auto on = bool_arg(call, "on");
  if (!on) return call.reply(on.error());
  // The flag is set on the calling window alone, while the keeper raises all three windows.
  call.host->set_always_on_top(call.window, *on);
  if (*on) {
    call.services.keeper.turn_on(*call.host);
  } else {
    call.services.keeper.turn_off();
  }
  done(call);
}

void zoom_command(CommandCall& call) {
  auto f = number_arg(call, "f");
  if (!f) return call.reply(f.error());
  zoom(*call.host, call.window, *f);
  done(call);
}

}  // namespace

// Built once, on the first call. The keys are views of string literals, so they stay valid as long
// as the map.
const std::map<std::string_view, CommandHandler>& window_command_handlers() {
  static const std::map<std::string_view, CommandHandler> handlers = {
      {"capture", capture_command},
      {"close", close_command},
      {"expand", expand_command},
      {"hotkeys", hotkeys_command},
      {"memo", memo_command},
      {"opacity", opacity_command},
      {"open_url", open_url_command},
      {"place", avatar_command<place>},
      {"resize_to", resize_to_command},
      {"restart_update", restart_update_command},
      {"ring", ring_command},
      {"shrink", avatar_command<shrink>},
      {"top", top_command},
      {"zoom", zoom_command},
  };
  return handlers;
}

// 0.1 is raised to 0.4 and gives 102; 0.5 gives 127, as the cast drops the fraction of 127.5.
std::optional<std::uint8_t> opacity_alpha(double v) {
  const double clamped = std::min(std::max(v, 0.4), 1.0);
  if (clamped >= 0.999) return std::nullopt;
  const double alpha = std::min(std::max(clamped * 255.0, 0.0), 255.0);
  return static_cast<std::uint8_t>(alpha);
}

bool invoke_handler(CommandCall call) {
  const auto& handlers = window_command_handlers();
  const auto handler = handlers.find(call.name);
  // The reply is left unused here, so the caller can still answer an unknown name itself.
  if (handler == handlers.end()) return false;
  handler->second(call);
  return true;
}

}  // namespace qz::host
