/*
 * Provides a pause that a stop request cuts short, and a thread start whose std::jthread hands its
 * own stop token to the body.
 */
#include "common/stoppable_thread.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>

#include "common/fatal.h"

namespace qz {

bool pause_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds pause) {
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock held(lock);
  // The predicate stays false, so a spurious wake-up cannot end the pause; only the timeout or a
  // stop does.
  woken.wait_for(held, stop, pause, [] { return false; });
  return !stop.stop_requested();
}

std::jthread start_stoppable_thread(std::string_view failure_prefix, std::function<void(std::stop_token)> body) {
  try {
    return std::jthread(std::move(body));
  } catch (const std::system_error& e) {
    fatal_error(std::string(failure_prefix) + e.what());
  }
}

}  // namespace qz
