/*
 * Prepares the desktop side at startup. build_windows creates and places the main window, applies
 * the autostart rule, shows the window unless the program was started at log on, then adds the
 * bubble, the memo window and the tray. A failed step that is checked returns its error at once,
 * leaving the later ones undone.
 */
#include "app/app_setup.h"

#include <algorithm>

#include "common/decimal.h"
#include "host/geometry.h"
#include "host/memo_window.h"
#include "host/placement.h"
#include "host/tray_menu.h"
#include "host/window_specs.h"
#include "platform/autostart.h"

namespace qz {
namespace {

void place_on_chosen_screen(host::Host& host, const Settings& settings) {
  const auto n = parse_screen_number(settings.screen);
  if (!n) return;
  auto monitors = host.monitors();
  if (!monitors) return;
  // Screens are numbered left to right, then top to bottom. With monitors at x = 0 and x = -1920,
  // number 2 means the one at 0.
  std::stable_sort(monitors->begin(), monitors->end(), [](const host::Monitor& a, const host::Monitor& b) {
    return a.full.x != b.full.x ? a.full.x < b.full.x : a.full.y < b.full.y;
  });
  // Numbers start at 1, and 0 is taken as 1. A number past the last monitor leaves the window
  // where it was.
  const std::uint64_t index = *n == 0 ? 0 : *n - 1;
  if (index >= monitors->size()) return;
  const host::Monitor& chosen = (*monitors)[index];
  host::move_main_to_corner(host, chosen.work, chosen.scale);
}

void apply_autostart_rule() {
  // Autostart is turned on once, when no choice is recorded; after that, a user who turned it off
  // keeps it off.
  if (!platform::autostart_chosen()) {
    platform::set_autostart(true);
    platform::mark_autostart_chosen();
  } else if (platform::autostart_enabled()) {
    platform::set_autostart(true);
  }
}

}  // namespace

std::optional<std::uint64_t> parse_screen_number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return parse_unsigned_decimal(*text);
}

bool on_window_event_close(host::Host& host, const std::string& label) {
  if (label == host::kMain) host.request_exit(0);
  return true;
}

Status build_windows(host::Host& host, const Settings& settings, const std::string& base_url, bool started_at_log_on) {
  using namespace host;
  if (auto built = host.create_window(main_window_spec(base_url)); !built) return built;

  // The default corner comes first, so a missing or unusable screen number still leaves the window
  // placed.
  move_main_to_corner(host, monitor_work_area(host, kMain, std::nullopt), scale_or_one(host, kMain));
  place_on_chosen_screen(host, settings);
  apply_autostart_rule();

  if (!started_at_log_on) {
    if (!host.show(kMain)) return Error{"main window: not shown"};
  }

  if (auto built = host.create_window(bubble_window_spec(base_url)); !built) return built;
  style_bubble_window(host);

  memo_window(host);
  return tray_menu(host);
}

}  // namespace qz
