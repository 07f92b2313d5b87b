#pragma once
// The update schedule: 20 s after start, then every 1800 s until a package is ready.

#include <chrono>
#include <memory>
#include <stop_token>
#include <thread>

#include "context/app_context.h"
#include "update/update_state.h"

namespace qz::update {

// Starts the schedule on a thread of its own, which holds the record and a copy of the settings;
// the thread ends, its transfer cut off, when it is asked to stop.
std::jthread start_update_check(context::UpdaterConfig config, std::shared_ptr<LockedUpdateState> state);

// One pass: when nothing is ready, checks, downloads with progress and keeps a verified package
// in the record. A stop asked meanwhile cuts the transfer off.
void run_update_pass(const context::UpdaterConfig& config, LockedUpdateState& shared, const std::stop_token& stop = {});

// The schedule itself, until a stop is asked.
void update_task(const context::UpdaterConfig& config, LockedUpdateState& shared, const std::stop_token& stop);

}  // namespace qz::update
