#pragma once
// The program's settings: read from the environment once at start, then handed down.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "main/port.h"

namespace qz {

struct Settings {
  std::optional<std::string> port;                    // QZ_PORT; set: no single instance
  std::uint16_t default_port = kDefaultPort;          // the port while QZ_PORT is not set
  bool headless = false;                              // QZ_HEADLESS
  std::optional<std::filesystem::path> law_data_dir;  // QZ_DESK_DATA
  std::optional<std::string> screen;                  // QZ_SCREEN
};

// The settings as the environment gives them.
Settings read_settings();

}  // namespace qz
