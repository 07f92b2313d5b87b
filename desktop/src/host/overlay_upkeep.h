#pragma once
// Background upkeep of the three windows: recovery of lost windows and keep-on-top.

#include <atomic>
#include <chrono>
#include <functional>

#include "host/host.h"

namespace qz::host {

// One recovery pass; event-loop thread.
void recover_overlay_windows(Host& host);

// Every 2 s posts a recovery pass once the application handle is set. Never returns.
// `sleep` is the pause between passes (injectable for tests).
[[noreturn]] void overlay_tick_thread(const std::function<void(std::chrono::milliseconds)>& sleep);

// The player's on-top setting; the keeper runs while it is set.
std::atomic<bool>& keep_on_top_flag();

// One keep-on-top pass over main, bubble and memo.
void keep_on_top_pass(Host& host);

// Passes every second while the flag is set; ends when a pass finds it clear.
void topmost_keeper_thread(Host& host, const std::function<void(std::chrono::milliseconds)>& sleep);

// Sets the flag; starts a keeper thread only on a change from clear to set.
// Returns whether a keeper was started.
bool turn_keep_on_top_on(Host& host);
void turn_keep_on_top_off();

}  // namespace qz::host
