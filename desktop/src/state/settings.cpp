/*
 * Copies environment variables into a Settings record; an absent one leaves the record's default
 * in place.
 */
#include "state/settings.h"

#include <cstdlib>

#include "common/utf8.h"

namespace qz {
namespace {

// Returns a copy, because the memory behind getenv can change with later environment calls.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> not_empty(std::optional<std::string> value) {
  return value && !value->empty() ? value : std::nullopt;
}

}  // namespace

Settings read_settings() {
  Settings settings;
  settings.port = variable("QZ_PORT");
  // Presence alone counts, so QZ_HEADLESS=0 turns it on as well.
  settings.headless = variable("QZ_HEADLESS").has_value();
  if (auto data = variable("QZ_DESK_DATA")) settings.law_data_dir = std::filesystem::path(*data);
  if (auto root = variable("QZ_APP_ROOT")) settings.app_root = std::filesystem::path(*root);
  // A value that is not UTF-8 is ignored and the built-in base stays.
  if (auto site = variable("QZ_SITE"); site && is_valid_utf8(*site)) settings.site_base = *site;
  if (auto remote = variable("QZ_REMOTE"); remote && is_valid_utf8(*remote)) settings.remote_base = *remote;
  settings.screen = variable("QZ_SCREEN");
  settings.voice_cpu = variable("QZ_VOICE_CPU").has_value();
  settings.updates = !variable("QZ_NO_UPDATE").has_value();
  // An empty value is treated here as if the variable were not set.
  settings.update_url = not_empty(variable("QZ_UPDATE_URL"));
  settings.update_pubkey = not_empty(variable("QZ_UPDATE_PUBKEY"));
  settings.update_ca = not_empty(variable("QZ_UPDATE_CA"));
  return settings;
}

}  // namespace qz
