/*
 * Copies the environment variables into owned strings, so later changes to the environment do not
 * reach the settings.
 */
#include "app/settings.h"

#include <cstdlib>

namespace qz {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

Settings read_settings() {
  Settings settings;
  settings.port = variable("QZ_PORT");
  // Presence alone counts: QZ_HEADLESS=0 turns headless mode on too.
  settings.headless = variable("QZ_HEADLESS").has_value();
  if (auto data = variable("QZ_DESK_DATA")) settings.law_data_dir = std::filesystem::path(*data);
  settings.screen = variable("QZ_SCREEN");
  return settings;
}

}  // namespace qz
