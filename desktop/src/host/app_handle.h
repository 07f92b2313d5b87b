#pragma once
// The process-wide application handle: set once by windowed set-up, never cleared.

#include <functional>

#include "host/host.h"

namespace qz::host {

// The handle, or nullptr before set-up has stored it (and always in headless mode).
Host* app_handle_cell();

// Stores the handle; a second store is ignored.
void set_app_handle(Host* host);

// Runs `task` with the handle on the event-loop thread (at once when called there). Before the
// handle is set, or when the loop is gone, the task is dropped. Callable from any thread.
void run_on_main(std::function<void(Host&)> task);

}  // namespace qz::host
