#pragma once
// The shared state built once at start-up and handed to every route handler and search task.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/json_text.h"
#include "net/http_client.h"
#include "net/remote_endpoints.h"
#include "state/settings.h"
#include "search/engine_registry.h"
#include "update/update_state.h"

namespace qz {

namespace server {
struct PenaltyData;
}

struct PenaltyDataCache {
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const server::PenaltyData>> by_server;
};

struct SiteDataEntry {
  std::chrono::steady_clock::time_point fetched;
  Json value;
  std::size_t bytes = 0;  // of the answer as it arrived
};

struct SiteDataCache {
  std::mutex lock;
  std::unordered_map<std::string, SiteDataEntry> entries;
  std::size_t bytes = 0;  // of every entry together
};

// What the shared state is built from.
struct AppStateOptions {
  std::filesystem::path law_data_dir;
  std::filesystem::path app_data_dir;
  std::string remote_base;
  std::string site_base;
  std::string device_id;
  std::vector<std::string> servers;
  std::shared_ptr<search::ModelSlot> model_slot = std::make_shared<search::ModelSlot>();
  std::shared_ptr<net::HttpClient> http;
  std::uint16_t port = 0;
  bool updates_enabled = true;
  net::RemoteEndpoints endpoints = net::built_in_endpoints();
  Clock clock;
  // The updater's record (the windowed program's updater shares it).
  std::shared_ptr<update::LockedUpdateState> update_state = std::make_shared<update::LockedUpdateState>();
};

struct AppState {
  explicit AppState(AppStateOptions options)
      : law_data_dir(std::move(options.law_data_dir)),
        app_data_dir(std::move(options.app_data_dir)),
        remote_base(std::move(options.remote_base)),
        site_base(std::move(options.site_base)),
        device_id(std::move(options.device_id)),
        servers(std::move(options.servers)),
        engines(law_data_dir, std::move(options.model_slot)),
        http(std::move(options.http)),
        port(options.port),
        updates_enabled(options.updates_enabled),
        endpoints(std::move(options.endpoints)),
        clock(std::move(options.clock)),
        update_state(std::move(options.update_state)) {}

  const std::filesystem::path law_data_dir;
  const std::filesystem::path app_data_dir;
  const std::string remote_base;
  const std::string site_base;
  const std::string device_id;
  const std::vector<std::string> servers;  // the game-server ids with law data
  search::EngineRegistry engines;
  const std::shared_ptr<net::HttpClient> http;
  PenaltyDataCache penalty_cache;
  SiteDataCache site_cache;
  // The local port; when 0 was asked for, the listener stores the port it was given.
  std::atomic<std::uint16_t> port;
  const bool updates_enabled;  // false with QZ_NO_UPDATE
  const net::RemoteEndpoints endpoints;  // the game projects' services
  const Clock clock;                     // of the caches and the sign-in codes
  const std::shared_ptr<update::LockedUpdateState> update_state;
};

// Builds the shared state and starts the model idle-release thread; failures are fatal. The
// site, the web service, the update switch, the game projects' services (and with them the
// outgoing client's default time-out) and the clock come from the settings; the updater's record
// is the one given.
std::shared_ptr<AppState> build_app_state(
    const std::filesystem::path& law_data_dir, const std::filesystem::path& app_data_dir, std::uint16_t port,
    const Settings& settings = {},
    std::shared_ptr<update::LockedUpdateState> update_state = std::make_shared<update::LockedUpdateState>());

// The game-server ids under `laws` of servers.json; empty when the file is not as expected.
std::vector<std::string> read_server_list(const std::filesystem::path& law_data_dir);

}  // namespace qz
