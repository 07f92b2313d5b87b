// Stands in for the program in the restart test: holds the single-instance socket, keeps the
// package it is given as the ready update and runs the window command restart_update as the
// main page does. It comes back only when the update was refused.
#include <cstdlib>
#include <memory>

#include "common/file_bytes.h"
#include "context/app_context.h"
#include "host/fake_command_services.h"
#include "host/fake_host.h"
#include "host/window_commands.h"
#include "platform/single_instance.h"
#include "update/app_updater.h"

int main(int argc, char** argv) {
  using namespace qz;
  std::unique_ptr<platform::SingleInstance> instance;
  if (platform::SingleInstance::acquire(&instance) != platform::SingleInstance::Outcome::first) return 3;
  context::ApplicationContext app = context::generated_context();
  if (const char* key = std::getenv("QZ_UPDATE_PUBKEY")) app.updater.pubkey = key;
  update::AppUpdater updater(app.updater, std::vector<std::string>(argv, argv + argc));
  auto file = update::PackageFile::create();
  if (!file) return 6;
  std::error_code ec;
  std::filesystem::copy_file(std::getenv("QZ_PROBE_PACKAGE"), (*file)->path(), ec);
  {
    update::LockedUpdateState& state = *updater.state();
    std::lock_guard guard(state.lock);
    state.value.state = "ready";
    state.value.new_version = "9.0.0";
    state.value.package = update::UpdatePackage{"9.0.0", "", read_file_bytes(std::getenv("QZ_PROBE_SIGNATURE")).value_or(""), *file};
  }
  testing::FakeHost host;
  host.add("main", {100, 100}, {452, 720});
  bool answered = false;
  testing::FakeCommandServices fakes;
  host::CommandServices services{fakes.links, fakes.keeper, fakes.voice, fakes.hotkeys, &updater};
  host::invoke_handler(host::CommandCall{"restart_update", Json::object(), "main", &host, services,
                                         [&](Result<Json> reply) { answered = reply.ok() && reply->is_null(); }});
  return answered ? 4 : 5;
}
