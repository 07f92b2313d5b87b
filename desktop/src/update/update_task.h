#pragma once
// The update schedule: 20 s after start, then every 1800 s until a package is ready.

#include <chrono>
#include <stop_token>
#include <thread>

#include "context/app_context.h"

namespace qz::update {

// Starts the schedule on a thread of its own; the thread ends, its transfer cut off, when it is
// asked to stop.
std::jthread start_update_check();

// One pass: when nothing is ready, checks, downloads with progress and keeps a verified package.
// A stop asked meanwhile cuts the transfer off.
void run_update_pass(const context::UpdaterConfig& config, const std::stop_token& stop = {});

// The schedule itself, until a stop is asked.
void update_task(const context::UpdaterConfig& config, const std::stop_token& stop);

}  // namespace qz::update
