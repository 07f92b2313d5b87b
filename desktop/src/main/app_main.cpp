/*
 * Chooses between three runs: the --prep-known job, taken only as the first argument and before
 * the port is read, the headless server, and the windowed run, which ends in a fatal error.
 */
#include "main/app_main.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/fatal.h"
#include "main/app_root.h"
#include "main/app_state.h"
#include "main/local_server.h"
#include "main/port.h"
#include "main/prep_known.h"

namespace qz {
namespace {

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty text still counts as set, so an empty QZ_HEADLESS also selects the
  // headless run. The view points into the environment's own storage.
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

int run_headless(std::uint16_t port) {
  const auto law_data_dir = env("QZ_DESK_DATA");
  if (!law_data_dir) fatal_error("QZ_DESK_DATA");
  auto state = build_app_state(std::filesystem::path(*law_data_dir), app_root_dir() / "data", port);
  bind_local_server(std::move(state), port);
  return 0;
}

// The desktop shell is not part of this build yet.
int run_windowed(std::uint16_t) {
  fatal_error("Zumbrix5 AI не запустилась: оконный режим не входит в эту сборку, задайте QZ_HEADLESS");
}

}  // namespace

int app_main(const std::vector<std::string>& args) {
  if (args.size() >= 2 && args[1] == "--prep-known") return run_prep_known(args);
  const std::uint16_t port = parse_port(env("QZ_PORT"));
  if (env("QZ_HEADLESS")) return run_headless(port);
  return run_windowed(port);
}

}  // namespace qz
