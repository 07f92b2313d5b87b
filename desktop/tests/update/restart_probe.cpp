// Stands in for the program in the restart test: holds the single-instance socket, keeps the
// package it is given as the ready update and runs the window command restart_update as the
// main page does. It comes back only when the update was refused.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "context/app_context.h"
#include "host/fake_host.h"
#include "host/window_commands.h"
#include "platform/single_instance.h"
#include "update/update_install.h"
#include "update/update_state.h"

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path ? path : "", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qz;
  std::unique_ptr<platform::SingleInstance> instance;
  if (platform::SingleInstance::acquire(&instance) != platform::SingleInstance::Outcome::first) return 3;
  update::set_restart_arguments(std::vector<std::string>(argv, argv + argc));
  context::ApplicationContext app = context::generated_context();
  if (const char* key = std::getenv("QZ_UPDATE_PUBKEY")) app.updater.pubkey = key;
  context::set_application_context(app);
  {
    update::LockedUpdateState& state = update::update_state();
    std::lock_guard guard(state.lock);
    state.value.state = "ready";
    state.value.new_version = "9.0.0";
    state.value.package = update::UpdatePackage{"9.0.0", "", read_all(std::getenv("QZ_PROBE_SIGNATURE")),
                                                read_all(std::getenv("QZ_PROBE_PACKAGE"))};
  }
  testing::FakeHost host;
  host.add("main", {100, 100}, {452, 720});
  bool answered = false;
  host::invoke_handler(host::CommandCall{"restart_update", Json::object(), "main", &host,
                                         [&](Result<Json> reply) { answered = reply.ok() && reply->is_null(); }});
  return answered ? 4 : 5;
}
