#pragma once
// The update schedule: 20 s after start, then every 1800 s until a package is ready.

#include <chrono>
#include <functional>

#include "context/app_context.h"

namespace qz::update {

// Starts the schedule on a thread of its own, unless QZ_NO_UPDATE is set (any value).
void start_update_check();

// One pass: when nothing is ready, checks, downloads with progress and keeps a verified package.
void run_update_pass(const context::UpdaterConfig& config);

// The schedule itself; `sleep` makes the pauses. Never returns.
[[noreturn]] void update_task(const context::UpdaterConfig& config,
                              const std::function<void(std::chrono::seconds)>& sleep);

}  // namespace qz::update
