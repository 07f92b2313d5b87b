#pragma once
// Background upkeep of the three windows: recovery of lost windows and keep-on-top.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "host/host.h"

namespace qz::host {

// One recovery pass; event-loop thread.
void recover_overlay_windows(Host& host);

// Every 2 s posts a recovery pass to `host`, until the returned thread is asked to stop; the host
// outlives the thread.
std::jthread start_overlay_ticks(Host& host);

// One keep-on-top pass over main, bubble and memo.
void keep_on_top_pass(Host& host);

// Passes, then `pause`s a second, while `on` is set; ends when a pass finds it clear or `pause`
// returns false.
void run_topmost_keeper(Host& host, const std::atomic<bool>& on,
                        const std::function<bool(std::chrono::milliseconds)>& pause);

// The player's on-top setting and its keeper thread, which sleeps while the setting is off and
// passes while it is on. The destructor ends the thread; it runs before the host the keeper
// passes over is gone, and never on the event-loop thread while the loop runs (a pass may wait
// for the loop).
class TopmostKeeper {
 public:
  TopmostKeeper() = default;
  TopmostKeeper(const TopmostKeeper&) = delete;
  TopmostKeeper& operator=(const TopmostKeeper&) = delete;
  ~TopmostKeeper();

  // Sets the setting and wakes the thread (started on first use) on a change from off to on;
  // returns whether the setting changed.
  bool turn_on(Host& host);
  void turn_off();
  bool is_on() const { return on_.load(std::memory_order_acquire); }

 private:
  void run(const std::stop_token& stop);

  std::atomic<bool> on_{false};
  std::mutex lock_;
  std::condition_variable_any woken_;
  Host* host_ = nullptr;
  std::jthread thread_;
};

}  // namespace qz::host
