/*
 * Gathers what the program needs at start-up into one AppState: the server list from the law data
 * folder, the settings, the device id and the outgoing HTTP client. build_app_state fills an
 * AppStateOptions step by step and moves it into the shared state at the end. Missing law data is
 * logged and start-up goes on, whereas a client that cannot be created is fatal.
 */
#include "state/app_state.h"

#include <thread>

#include "common/fatal.h"
#include "common/json_text.h"
#include "common/log_line.h"
#include "state/device_id.h"
#include "state/model_idle_release.h"
#include "platform/app_root.h"
#include "platform/system_info.h"

namespace qz {

std::vector<std::string> read_server_list(const std::filesystem::path& law_data_dir) {
  const auto doc = read_json_file(law_data_dir / "servers.json");
  if (!doc || !doc->is_object()) return {};
  const auto laws = doc->find("laws");
  if (laws == doc->end() || !laws->is_array()) return {};
  std::vector<std::string> ids;
  for (const auto& id : *laws) {
    // One entry that is not a string discards the whole list, not just that entry: ["a", 5] gives
    // an empty one.
    if (!id.is_string()) return {};
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

namespace {

// One line on standard error for a law data folder that is missing, lists no servers or lacks a
// listed server's laws.
void report_missing_law_data(const std::filesystem::path& law_data_dir, const std::vector<std::string>& servers) {
  std::error_code error;
  // With an error_code these checks report failure instead of throwing; a path that cannot be
  // examined counts as missing.
  if (!std::filesystem::is_directory(law_data_dir, error)) {
    log_line("law data: " + law_data_dir.string() + " is not a folder; no laws to show");
    return;
  }
  if (servers.empty()) {
    log_line("law data: " + law_data_dir.string() + " has no servers.json listing servers with laws; no laws to show");
    return;
  }
  for (const auto& id : servers) {
    const auto laws = law_data_dir / id / "laws.json";
    if (!std::filesystem::is_regular_file(laws, error)) {
      // The server stays in the list; this is a report only.
      log_line("law data: " + laws.string() + " is missing; no laws to show for " + id);
    }
  }
}

}  // namespace

std::shared_ptr<AppState> build_app_state(const std::filesystem::path& law_data_dir,
                                          const std::filesystem::path& app_data_dir, std::uint16_t port,
                                          const Settings& settings,
                                          std::shared_ptr<update::LockedUpdateState> update_state) {
  AppStateOptions options;
  options.law_data_dir = law_data_dir;
  options.app_data_dir = app_data_dir;
  options.servers = read_server_list(law_data_dir);
  report_missing_law_data(law_data_dir, options.servers);

  std::error_code ignored;
  std::filesystem::create_directories(app_data_dir, ignored);

  // Must come before options is moved from below, which leaves model_slot empty. The slot passed
  // here is the one the state's engines receive.
  start_model_idle_release(*options.model_slot);

  options.site_base = settings.site_base;
  options.remote_base = settings.remote_base;
  options.updates_enabled = settings.updates;
  options.endpoints = settings.endpoints;
  options.clock = settings.clock;
  options.device_id = device_id(platform::machine_id(), platform::app_root_dir() / "data" / "install_id");

  auto client = net::HttpClient::create(settings.endpoints.default_http_timeout);
  if (!client) fatal_error("HTTP-клиент не создан: " + client.error().message);
  options.http = std::move(*client);
  options.port = port;
  options.update_state = std::move(update_state);

  return std::make_shared<AppState>(std::move(options));
}

}  // namespace qz
