/*
 * Ties the update steps together: the check fills a shared record, take_ready_package hands its
 * package over, and install verifies and installs it before a restart.
 */
#include "update/app_updater.h"

#include <utility>

#include "update/update_task.h"

namespace qz::update {

AppUpdater::AppUpdater(context::UpdaterConfig config, std::vector<std::string> args,
                       std::shared_ptr<LockedUpdateState> state)
    : config_(std::move(config)), restart_(restart_command_of(std::move(args))), state_(std::move(state)) {}

std::jthread AppUpdater::start_check() const { return start_update_check(config_, state_); }

std::optional<UpdatePackage> AppUpdater::take_ready_package() {
  std::lock_guard guard(state_->lock);
  std::optional<UpdatePackage> package = std::move(state_->value.package);
  // A moved-from optional still counts as filled; without the reset a second call would return a
  // hollow package.
  state_->value.package.reset();
  return package;
}

Status AppUpdater::install(const UpdatePackage& package) const { return verify_and_install(config_, package); }

void AppUpdater::restart() const { restart_application(restart_); }

}  // namespace qz::update
