/*
 * Creates the memo window on demand and toggles it between a place on screen and its parked
 * position. Whether it is parked is read from its x coordinate, not from a flag. Parking saves the
 * position in the host's memory, and the next toggle uses it again if it still lies on a screen.
 */
#include "host/memo_window.h"

#include <algorithm>
#include <mutex>

#include "host/geometry.h"
#include "host/window_specs.h"
#include "net/url_parts.h"

namespace qz::host {
bool memo_window(Host& host) {
  if (host.has_window(kMemo)) return true;
  if (!host.has_window(kMain)) return false;
  const auto main_url = host.current_url(kMain);
  if (!main_url) return false;
  const auto memo_url = net::with_path(*main_url, "/ui/memo.html");
  if (!memo_url) return false;

  if (!host.create_window(memo_window_spec(*memo_url))) return false;
  // Parked before it is shown, so it does not flash up on the screen.
  park_window(host, kMemo);
  host.show(kMemo);
  return true;
}

void toggle_memo_window(Host& host) {
  if (!host.has_window(kMain) || !memo_window(host)) return;
  const Rect r = window_rect(host, kMemo);
  MemoPosition& remembered = host.memory().memo;
  if (!is_parked_x(r.x)) {
    {
      std::lock_guard guard(remembered.lock);
      remembered.present = true;
      remembered.x = r.x;
      remembered.y = r.y;
    }
    park_window(host, kMemo);
    return;
  }

  {
    std::lock_guard guard(remembered.lock);
    if (remembered.present && is_on_any_screen(host, Rect{remembered.x, remembered.y, r.width, r.height})) {
      move_window_outer(host, kMemo, remembered.x, remembered.y);
    } else {
      const Rect main = window_rect(host, kMain);
      // A parked main window is off-screen and no use as an anchor, so the bubble stands in for
      // it.
      const bool by_bubble = host.has_window(kBubble) && is_parked_x(main.x);
      const Rect anchor = by_bubble ? window_rect(host, kBubble) : main;
      const Rect work = monitor_work_area(host, kMain, Point{anchor.x + anchor.width * 0.5, anchor.y + 10});
      const double gap = 12 * scale_or_one(host, kMain);
      double x = anchor.x - r.width - gap;
      // No room on the left means the right side: with a work area from 0 to 1920, an anchor at
      // 200, 800 wide, a memo of 300 and a gap of 12, x is -112 and becomes min(1012, 1620) =
      // 1012.
      if (x < work.x) x = std::min(anchor.x + anchor.width + gap, work.x + work.width - r.width);
      // Applied last, so a memo wider than the work area keeps its left edge visible.
      x = std::max(x, work.x);
      double y = std::min(anchor.y, work.y + work.height - r.height);
      y = std::max(y, work.y);
      move_window_outer(host, kMemo, x, y);
    }
  }

  // A one-pixel size change makes the page lay itself out again after the move.
  if (const auto size = host.client_size(kMemo)) {
    host.set_size_physical(kMemo, Size{size->width + 1, size->height});
    host.set_size_physical(kMemo, *size);
  }
  host.emit("memo", Json(nullptr));
}

}  // namespace qz::host
