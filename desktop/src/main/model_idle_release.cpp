/*
 * A detached thread sleeps first, then checks the slot against the steady clock, which changes of
 * the system time do not move. Its closure owns a shared pointer, so the slot outlives the
 * caller's.
 */
#include "main/model_idle_release.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "common/fatal.h"
#include "platform/thread_name.h"

namespace qz {

void start_model_idle_release(std::shared_ptr<search::ModelSlot> slot) {
  try {
    std::thread([slot = std::move(slot)] {
      platform::set_current_thread_name("embed-idle");
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        search::release_idle_model(*slot, std::chrono::steady_clock::now());
      }
    }).detach();
  } catch (const std::system_error& e) {
    fatal_error(std::string("поток embed-idle не запустился: ") + e.what());
  }
}

}  // namespace qz
