#include "keys/settings_rewrite.h"

#include <optional>
#include <system_error>

#include "common/utf8.h"
#include "keys/hotkey_settings.h"
#include "platform/file_replace.h"

namespace qz::keys {
namespace {

namespace fs = std::filesystem;

constexpr auto kSettingsPermissions =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// The mode of the file there now, for the new one; nothing when no file is there. A file that
// nobody may write was made read-only on purpose and is not replaced.
Result<std::optional<fs::perms>> mode_to_keep(const fs::path& path) {
  std::error_code error;
  const fs::file_status now = fs::symlink_status(path, error);
  if (error || now.type() != fs::file_type::regular) return std::optional<fs::perms>();
  const fs::perms mode = now.permissions() & fs::perms::all;
  constexpr auto kAnyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((mode & kAnyWrite) == fs::perms::none) return Error{"overlay_config.json is read-only"};
  return std::optional<fs::perms>(mode);
}

}  // namespace

std::string indented_json_text(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

Status save_hotkey_spec(std::string_view action, std::string_view spec) {
  const fs::path path = overlay_config_path();
  const Result<std::optional<fs::perms>> kept_mode = mode_to_keep(path);
  if (!kept_mode) return kept_mode.error();
  std::optional<Json> config = read_overlay_object();
  if (!config) {
    std::error_code error;
    if (fs::symlink_status(path, error).type() != fs::file_type::not_found) {
      fs::path kept = path;
      kept += ".bak";
      fs::rename(path, kept, error);
      if (error) return Error{"overlay_config.json.bak: " + os_error_text(error.value())};
    }
    config = Json::object();
  }
  (*config)["hotkey_" + std::string(action)] = std::string(spec);
  Status written = platform::replace_file(path, indented_json_text(*config), kept_mode->value_or(kSettingsPermissions));
  // The mode of a new file goes through the umask; a kept one is set again as it was.
  std::error_code error;
  if (written && *kept_mode) fs::permissions(path, **kept_mode, fs::perm_options::replace, error);
  return written;
}

}  // namespace qz::keys
