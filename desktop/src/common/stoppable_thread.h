#pragma once
// Background threads owned by one object: the owner's std::jthread asks its thread to stop and
// joins it, and the thread's pauses end at once when a stop is asked.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>
#include <thread>

namespace qz {

// Waits `pause`, or less when a stop is asked meanwhile; false when a stop was asked.
bool pause_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds pause);

// Starts `body` on a thread of its own; a thread that cannot be started is fatal, with the
// message `failure_prefix` followed by the reason.
std::jthread start_stoppable_thread(std::string_view failure_prefix, std::function<void(std::stop_token)> body);

}  // namespace qz
