#pragma once
// Background upkeep of the three windows: recovery of lost windows and keep-on-top.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "host/host.h"

namespace qz::host {

// One recovery pass; event-loop thread.
void recover_overlay_windows(Host& host);

// Every 2 s posts a recovery pass once the application handle is set, until the returned thread
// is asked to stop.
std::jthread start_overlay_ticks();

// The player's on-top setting; the keeper passes while it is set.
std::atomic<bool>& keep_on_top_flag();

// One keep-on-top pass over main, bubble and memo.
void keep_on_top_pass(Host& host);

// Passes, then `pause`s a second, while the flag is set; ends when a pass finds it clear or
// `pause` returns false.
void run_topmost_keeper(Host& host, const std::function<bool(std::chrono::milliseconds)>& pause);

// Sets the flag and wakes the keeper thread (started on first use) on a change from clear to
// set; returns whether the flag changed.
bool turn_keep_on_top_on(Host& host);
void turn_keep_on_top_off();

// Clears the flag and ends the keeper thread; never on the event-loop thread while the loop runs.
void stop_topmost_keeper();

}  // namespace qz::host
