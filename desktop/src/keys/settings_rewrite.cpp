#include "keys/settings_rewrite.h"

#include <system_error>

#include "common/utf8.h"
#include "keys/hotkey_settings.h"
#include "platform/file_replace.h"

namespace qz::keys {
namespace {

constexpr auto kSettingsPermissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                      std::filesystem::perms::group_read | std::filesystem::perms::others_read;

}  // namespace

std::string indented_json_text(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

Status save_hotkey_spec(std::string_view action, std::string_view spec) {
  const std::filesystem::path path = overlay_config_path();
  std::optional<Json> config = read_overlay_object();
  if (!config) {
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) {
      std::filesystem::path kept = path;
      kept += ".bak";
      std::filesystem::rename(path, kept, error);
      if (error) return Error{"overlay_config.json.bak: " + os_error_text(error.value())};
    }
    config = Json::object();
  }
  (*config)["hotkey_" + std::string(action)] = std::string(spec);
  return platform::replace_file(path, indented_json_text(*config), kSettingsPermissions);
}

}  // namespace qz::keys
