/*
 * Keeps the overlay windows within reach and above others, with two background threads that work
 * differently. The tick thread only posts: the recovery pass itself runs as a task of the host.
 * The keeper thread calls its raising pass directly, about once a second while on_ is set, and
 * otherwise sleeps on woken_. host_ is guarded by lock_, while on_ is atomic, so a running pass
 * loop sees it cleared without the lock.
 */
#include "host/overlay_upkeep.h"

#include "common/stoppable_thread.h"
#include "host/geometry.h"
#include "host/placement.h"

namespace qz::host {

void recover_overlay_windows(Host& host) {
  if (!host.has_window(kMain) || !host.has_window(kBubble)) return;
  if (host.is_minimized(kBubble).value_or(false)) host.unminimize(kBubble);
  if (host.has_window(kMemo) && host.is_minimized(kMemo).value_or(false)) host.unminimize(kMemo);
  host.hide_stray_windows();
  if (host.is_minimized(kMain).value_or(false)) return;

  const double s = scale_or_one(host, kMain);
  const Rect bubble = window_rect(host, kBubble);
  // A parked window is off the screens on purpose, so only an unparked one that no screen shows is
  // brought back.
  if (!is_parked_x(bubble.x) && !is_on_any_screen(host, bubble)) {
    const Rect work = monitor_work_area(host, kMain, std::nullopt);
    // At scale 1.5 on a work area 1920 wide from 0, x is 1920 - 120 = 1800; the bubble, 84 wide,
    // ends 36 short of the edge.
    move_window_outer(host, kBubble, work.x + work.width - 80 * s, work.y + 24 * s);
  }
  const Rect main = window_rect(host, kMain);
  if (!is_parked_x(main.x) && !is_on_any_screen(host, main)) {
    move_main_to_corner(host, monitor_work_area(host, kMain, std::nullopt), s);
  }
  if (is_parked_x(bubble.x) && is_parked_x(main.x)) restore_main_window(host);
}

std::jthread start_overlay_ticks(Host& host) {
  return start_stoppable_thread("overlay thread: ", [&host](std::stop_token stop) {
    while (pause_unless_stopped(stop, std::chrono::seconds(2))) {
      host.post([](Host& h) { recover_overlay_windows(h); });
    }
  });
}

void keep_on_top_pass(Host& host) {
  const bool held = host.left_button_held();
  for (std::string_view label : {kMain, kBubble, kMemo}) {
    if (held || !host.has_window(label)) continue;
    if (!host.is_visible(label).value_or(false)) continue;
    host.raise_topmost(label);
  }
}

void run_topmost_keeper(Host& host, const std::atomic<bool>& on,
                        const std::function<bool(std::chrono::milliseconds)>& pause) {
  while (on.load(std::memory_order_acquire)) {
    keep_on_top_pass(host);
    if (!pause(std::chrono::seconds(1))) return;
  }
}

TopmostKeeper::~TopmostKeeper() {
  // The setting must go off before the stop request: the wait in run returns its predicate, so
  // with on_ still set it would let a stopped thread through again and the join would never end.
  turn_off();
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

bool TopmostKeeper::turn_on(Host& host) {
  if (on_.exchange(true, std::memory_order_acq_rel)) return false;
  {
    // on_ is set before lock_ is taken, so the thread cannot miss the wake-up between testing on_
    // and falling asleep.
    std::lock_guard guard(lock_);
    host_ = &host;
    if (!thread_.joinable()) {
      thread_ = start_stoppable_thread("keep-on-top thread: ", [this](std::stop_token stop) { run(stop); });
    }
  }
  woken_.notify_all();
  return true;
}

void TopmostKeeper::turn_off() { on_.store(false, std::memory_order_release); }

void TopmostKeeper::run(const std::stop_token& stop) {
  while (true) {
    Host* host = nullptr;
    {
      std::unique_lock held(lock_);
      if (!woken_.wait(held, stop, [this] { return is_on(); })) return;
      host = host_;
    }
    run_topmost_keeper(*host, on_, [&](std::chrono::milliseconds pause) { return pause_unless_stopped(stop, pause); });
  }
}

}  // namespace qz::host
