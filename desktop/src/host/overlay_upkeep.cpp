#include "host/overlay_upkeep.h"

#include <thread>

#include "common/fatal.h"
#include "host/app_handle.h"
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
  if (!is_parked_x(bubble.x) && !is_on_any_screen(host, bubble)) {
    const Rect work = monitor_work_area(host, kMain, std::nullopt);
    move_window_outer(host, kBubble, work.x + work.width - 80 * s, work.y + 24 * s);
  }
  const Rect main = window_rect(host, kMain);
  if (!is_parked_x(main.x) && !is_on_any_screen(host, main)) {
    move_main_to_corner(host, monitor_work_area(host, kMain, std::nullopt), s);
  }
  if (is_parked_x(bubble.x) && is_parked_x(main.x)) restore_main_window(host);
}

void overlay_tick_thread(const std::function<void(std::chrono::milliseconds)>& sleep) {
  for (;;) {
    sleep(std::chrono::seconds(2));
    run_on_main([](Host& host) { recover_overlay_windows(host); });
  }
}

std::atomic<bool>& keep_on_top_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

void keep_on_top_pass(Host& host) {
  const bool held = host.left_button_held();
  for (std::string_view label : {kMain, kBubble, kMemo}) {
    if (held || !host.has_window(label)) continue;
    if (!host.is_visible(label).value_or(false)) continue;
    host.raise_topmost(label);
  }
}

void topmost_keeper_thread(Host& host, const std::function<void(std::chrono::milliseconds)>& sleep) {
  while (keep_on_top_flag().load(std::memory_order_acquire)) {
    keep_on_top_pass(host);
    sleep(std::chrono::seconds(1));
  }
}

bool turn_keep_on_top_on(Host& host) {
  if (keep_on_top_flag().exchange(true, std::memory_order_acq_rel)) return false;
  try {
    std::thread([&host] {
      topmost_keeper_thread(host, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
    }).detach();
  } catch (const std::system_error& e) {
    fatal_error(std::string("keep-on-top thread: ") + e.what());
  }
  return true;
}

void turn_keep_on_top_off() { keep_on_top_flag().store(false, std::memory_order_release); }

}  // namespace qz::host
