/*
 * Runs the update schedule on its own thread and publishes each step in the shared record. A pass
 * checks for a release, downloads it and stores the verified package. The record's lock is taken
 * briefly around each change and not during the check or the transfer, so readers are not held up
 * by the network.
 */
#include "update/update_task.h"

#include <cmath>

#include "common/stoppable_thread.h"
#include "update/updater.h"

namespace qz::update {

void run_update_pass(const context::UpdaterConfig& config, LockedUpdateState& shared, const std::stop_token& stop) {
  {
    std::lock_guard guard(shared.lock);
    // Once a package is ready the schedule still wakes every 1800 s, but each pass ends here.
    if (shared.value.state == "ready") return;
  }
  const auto offered = check_for_update(config, kRunningVersion, stop);
  // A failed check and no newer release end alike, with the record untouched.
  if (!offered || !offered->has_value()) return;
  UpdatePackage release = **offered;
  {
    std::lock_guard guard(shared.lock);
    shared.value.state = "downloading";
    shared.value.new_version = release.version;
    shared.value.progress = 0;
  }
  std::uint64_t received = 0;
  const ChunkCallback on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
    received += length;
    // An unknown or zero length leaves the progress where it is; it never passes 1.
    if (!total || *total == 0) return;
    const double share = std::min(1.0, static_cast<double>(received) / static_cast<double>(*total));
    // The mutex is not recursive, so the download must run without this thread holding it. With
    // 300 of 1200 bytes received the share is 0.25.
    std::lock_guard guard(shared.lock);
    shared.value.progress = share;
  };
  auto package = download_update(config, release, on_chunk, stop);
  std::lock_guard guard(shared.lock);
  if (package) {
    // The file joins the release before both move into the record under one lock, so a reader that
    // sees "ready" also finds the package.
    release.file = std::move(*package);
    shared.value.state = "ready";
    shared.value.package = std::move(release);
  } else {
    shared.value.state = "idle";
  }
}

void update_task(const context::UpdaterConfig& config, LockedUpdateState& shared, const std::stop_token& stop) {
  if (!pause_unless_stopped(stop, std::chrono::seconds(20))) return;
  do {
    run_update_pass(config, shared, stop);
  } while (pause_unless_stopped(stop, std::chrono::seconds(1800)));
}

std::jthread start_update_check(context::UpdaterConfig config, std::shared_ptr<LockedUpdateState> state) {
  return start_stoppable_thread("update thread: ", [config = std::move(config), state = std::move(state)](
                                                       std::stop_token stop) { update_task(config, *state, stop); });
}

}  // namespace qz::update
