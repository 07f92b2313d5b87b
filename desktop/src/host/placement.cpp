/*
 * Switches the player between the main window and the bubble, using the bubble's position to tell
 * which one is in use. Restoring goes through expand_from_bubble when the bubble is on a screen;
 * otherwise the main window is shown and the bubble parked. Expanding only sizes the main window
 * and emits `anchor`: moving it and parking the bubble is done by `place` in window_commands.cpp.
 * Rectangles are in physical pixels and remembered heights in logical ones, hence the divisions by
 * the scale.
 */
#include "host/placement.h"

#include <algorithm>
#include <cmath>

#include "host/geometry.h"

namespace qz::host {

void move_main_to_corner(Host& host, const Rect& work, double scale) {
  const Rect m = window_rect(host, kMain);
  const double s = scale_or_one(host, kMain);
  const double inset = 24 * scale;
  // Cut to the room below the inset as expand cuts it, never below 420 logical pixels.
  const double wanted = m.height / s;
  const double room = (work.height - inset) / s;
  // With a work area 1040 high at scale 1 the room is 1016, so a height of 1200 becomes 1016. With
  // room for only 300, a height of 700 becomes 420 and one of 400 stays 400.
  const double height = std::max(std::isnan(room) ? wanted : std::min(wanted, room), std::min(wanted, 420.0));
  if (height < wanted) host.set_size_logical(kMain, Size{m.width / s, height});
  const double x = std::max(work.x, work.x + work.width - m.width - inset);
  // The outer max lets the top edge win: a window 420 high on an area 400 high gives min(24, -20)
  // = -20, then 0.
  const double y = std::max(work.y, std::min(work.y + inset, work.y + work.height - height * s));
  move_window_outer(host, kMain, x, y);
}

void show_main_window(Host& host, bool to_corner) {
  if (!host.has_window(kMain)) return;
  if (host.is_minimized(kMain).value_or(false)) host.unminimize(kMain);
  if (host.has_window(kBubble)) {
    if (host.is_minimized(kBubble).value_or(false)) host.unminimize(kBubble);
    park_window(host, kBubble);
  }
  if (to_corner) {
    move_main_to_corner(host, monitor_work_area(host, kMain, std::nullopt), scale_or_one(host, kMain));
  }
  host.show(kMain);
  host.focus(kMain);
  host.emit("anchor", Json(""));
}

void restore_main_window(Host& host) {
  if (!host.has_window(kMain)) return;
  ensure_main_visible(host);
  if (host.is_minimized(kMain).value_or(false)) host.unminimize(kMain);
  if (host.has_window(kBubble)) {
    if (host.is_minimized(kBubble).value_or(false)) host.unminimize(kBubble);
    if (is_on_any_screen(host, window_rect(host, kBubble))) {
      expand_from_bubble(host);
      return;
    }
  }
  show_main_window(host, !is_on_any_screen(host, window_rect(host, kMain)));
}

void ensure_main_visible(Host& host) {
  if (!host.has_window(kMain)) return;
  const auto visible = host.is_visible(kMain);
  // Unknown visibility counts as visible; only a definite false shows the window.
  if (visible && !*visible) host.show(kMain);
}

void collapse_action(Host& host) {
  if (host.has_window(kBubble) && !is_parked_x(window_rect(host, kBubble).x)) {
    expand_from_bubble(host);
    return;
  }
  if (host.has_window(kMain)) host.emit("toggle", Json(nullptr));
}

void expand_from_bubble(Host& host) {
  if (!host.has_window(kMain) || !host.has_window(kBubble)) return;
  if (host.is_minimized(kMain).value_or(false)) host.unminimize(kMain);
  const Rect b = window_rect(host, kBubble);
  const Point c{b.x + b.width * 0.5, b.y + b.height * 0.5};
  const Rect work = monitor_work_area(host, kMain, c);
  const Rect m = window_rect(host, kMain);
  const double s = scale_or_one(host, kMain);

  LockedLayout& layout = host.memory().layout;
  // The lock is held through the resize and the event, so neither may come back on this thread
  // into code that takes it: std::mutex is not recursive.
  std::lock_guard guard(layout.lock);
  WindowLayout& l = layout.value;
  const double wanted = l.main_height.value_or(m.height / s);
  // The window's top is reckoned 30 page pixels above the bubble's centre. With the centre at 500,
  // the area's bottom at 1040 and zoom and scale 1, the room is 1040 - 470 = 570.
  const double room = (work.y + work.height - (c.y - 30 * l.zoom_factor * s)) / s;
  const double cut = std::isnan(room) ? wanted : std::min(wanted, room);
  const double height = std::max(cut, std::min(wanted, 420.0));
  host.set_size_logical(kMain, Size{m.width / s, height});

  const double left = c.x - l.avatar_x * l.zoom_factor * s;
  // While the window fits with its avatar on the bubble, the earlier side stays. Otherwise the
  // half of the work area holding the bubble's centre decides.
  if (!(left >= work.x && left + m.width <= work.x + work.width)) {
    l.anchor_right = c.x > work.x + work.width * 0.5;
  }
  host.emit("anchor", Json(l.anchor_right ? "right" : "left"));
}

void style_bubble_window(Host& host) {
  park_window(host, kBubble);
  host.show(kBubble);
  const auto scale = host.scale_factor(kBubble);
  const std::int32_t edge = scale ? to_pixel(56 * *scale) : 56;
  host.make_tool_popup(kBubble, edge);
}

}  // namespace qz::host
