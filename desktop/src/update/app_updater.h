#pragma once
// The running program's updater: the settings it checks with, the record the check fills (shared
// with the update route) and the command line a restart repeats.

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "context/app_context.h"
#include "update/update_install.h"
#include "update/update_state.h"

namespace qz::update {

class AppUpdater {
 public:
  // `args`: the program's command line (program path first), which a restart repeats; the
  // program's path is noted now, before any install.
  AppUpdater(context::UpdaterConfig config, std::vector<std::string> args,
             std::shared_ptr<LockedUpdateState> state = std::make_shared<LockedUpdateState>());
  AppUpdater(const AppUpdater&) = delete;
  AppUpdater& operator=(const AppUpdater&) = delete;

  const std::shared_ptr<LockedUpdateState>& state() const { return state_; }

  // The update schedule (update_task.h) on a thread of its own.
  std::jthread start_check() const;
  // Takes the ready package out of the record; nothing when none is ready.
  std::optional<UpdatePackage> take_ready_package();
  // verify_and_install with the updater's settings.
  Status install(const UpdatePackage& package) const;
  // Starts the program again with the same arguments; does not return.
  [[noreturn]] void restart() const;

 private:
  const context::UpdaterConfig config_;
  const RestartCommand restart_;
  const std::shared_ptr<LockedUpdateState> state_;
};

}  // namespace qz::update
