#include "keys/settings_rewrite.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include "common/utf8.h"
#include "keys/hotkey_settings.h"
#include "platform/file_info.h"
#include "platform/file_replace.h"

namespace qz::keys {
namespace {

namespace fs = std::filesystem;

constexpr auto kSettingsPermissions =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

constexpr int kMostLinks = 40;

// The file that a link at `path` leads to, through a chain of links; `path` itself when it is no
// link. The link stays, and its target is what gets written.
Result<fs::path> link_target(const fs::path& path) {
  fs::path at = path;
  for (int hops = 0; hops < kMostLinks; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(at, error))) return at;
    const fs::path next = fs::read_symlink(at, error);
    if (error) return Error{"overlay_config.json: " + os_error_text(error.value())};
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return Error{"overlay_config.json: " + os_error_text(ELOOP)};
}

// The mode of the file there now, for the new one; nothing when no file is there. A file the
// player cannot write (another user's, or made read-only) is left as it is, and so is anything
// that is not a regular file (a device a link leads to).
Result<std::optional<fs::perms>> mode_to_keep(const fs::path& target) {
  std::error_code error;
  const fs::file_status now = fs::symlink_status(target, error);
  if (now.type() == fs::file_type::not_found) return std::optional<fs::perms>();
  if (error) return Error{"overlay_config.json: " + os_error_text(error.value())};
  if (now.type() != fs::file_type::regular) return Error{"overlay_config.json is not a regular file"};
  if (!platform::may_write_file(target)) return Error{"overlay_config.json is not writable"};
  return std::optional<fs::perms>(now.permissions() & fs::perms::all);
}

}  // namespace

std::string indented_json_text(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

Status save_hotkey_spec(std::string_view action, std::string_view spec) {
  const Result<fs::path> target = link_target(overlay_config_path());
  if (!target) return target.error();
  const Result<std::optional<fs::perms>> kept_mode = mode_to_keep(*target);
  if (!kept_mode) return kept_mode.error();
  std::optional<Json> config = read_overlay_object();
  if (!config) {
    if (*kept_mode) {
      fs::path kept = *target;
      kept += ".bak";
      std::error_code error;
      fs::rename(*target, kept, error);
      if (error) return Error{"overlay_config.json.bak: " + os_error_text(error.value())};
    }
    config = Json::object();
  }
  (*config)["hotkey_" + std::string(action)] = std::string(spec);
  Status written = platform::replace_file(*target, indented_json_text(*config), kept_mode->value_or(kSettingsPermissions));
  // The mode of a new file goes through the umask; a kept one is set again as it was.
  std::error_code error;
  if (written && *kept_mode) fs::permissions(*target, **kept_mode, fs::perm_options::replace, error);
  return written;
}

}  // namespace qz::keys
