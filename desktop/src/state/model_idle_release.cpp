/*
 * Runs a background loop that lets go of an unused search model.
 */
#include "state/model_idle_release.h"

#include <chrono>

#include "common/stoppable_thread.h"
#include "platform/thread_name.h"

namespace qz {

void start_model_idle_release(search::ModelSlot& slot) {
  // The lambda holds a reference to the slot, so the slot must outlive the thread stored in it.
  slot.idle_release = start_stoppable_thread("поток embed-idle не запустился: ", [&slot](std::stop_token stop) {
    platform::set_current_thread_name("embed-idle");
    while (pause_unless_stopped(stop, std::chrono::seconds(30))) {
      search::release_idle_model(slot, std::chrono::steady_clock::now());
    }
  });
}

}  // namespace qz
