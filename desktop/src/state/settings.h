#pragma once
// The program's settings: read from the environment once at start, then handed down. Tests
// build the record instead of changing the environment.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/clock.h"
#include "net/remote_endpoints.h"
#include "state/port.h"

namespace qz {

// Built-in base of the product site, used when QZ_SITE is absent.
inline constexpr const char* kDefaultSiteBase = QZ_SITE_BASE_VALUE;  // build setting QZ_SITE_BASE

struct Settings {
  std::optional<std::string> port;                    // QZ_PORT; set: no single instance
  std::uint16_t default_port = kDefaultPort;          // the port while QZ_PORT is not set
  bool headless = false;                              // QZ_HEADLESS
  std::optional<std::filesystem::path> law_data_dir;  // QZ_DESK_DATA
  std::optional<std::filesystem::path> app_root;      // QZ_APP_ROOT; the executable's folder when unset
  std::string site_base = kDefaultSiteBase;                            // QZ_SITE
  std::string remote_base = std::string(kDefaultSiteBase) + "/ai";     // QZ_REMOTE
  std::optional<std::string> screen;                  // QZ_SCREEN
  bool voice_cpu = false;                             // QZ_VOICE_CPU
  bool updates = true;                                // false with QZ_NO_UPDATE
  std::optional<std::string> update_url;              // QZ_UPDATE_URL
  std::optional<std::string> update_pubkey;           // QZ_UPDATE_PUBKEY
  std::optional<std::string> update_ca;               // QZ_UPDATE_CA
  // Not read from the environment: only the test program moves them.
  net::RemoteEndpoints endpoints = net::built_in_endpoints();  // the game projects' services
  Clock clock;                                                  // of the timed records
};

// The settings as the environment gives them: a variable counts when it is set (empty values
// included), except that QZ_SITE and QZ_REMOTE must be UTF-8 and the update ones not empty.
Settings read_settings();

}  // namespace qz
