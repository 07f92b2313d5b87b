#include "keys/hotkey_settings.h"

#include "common/unicode_text.h"
#include "platform/app_root.h"

namespace qz::keys {

std::filesystem::path overlay_config_path() { return platform::app_root_dir() / "overlay_config.json"; }

std::optional<Json> read_overlay_object() {
  auto doc = read_json_file_with(overlay_config_path(), JsonReadRules{});
  if (!doc || !doc->is_object()) return std::nullopt;
  return doc;
}

Json read_overlay_config() { return read_overlay_object().value_or(Json::object()); }

HotkeySettings load_hotkey_settings() {
  const Json config = read_overlay_config();
  HotkeySettings settings;
  if (auto it = config.find("hotkey_talk");
      it != config.end() && it->is_string() && !trim_unicode_white_space(it->get<std::string>()).empty()) {
    settings.talk = it->get<std::string>();
  }
  if (auto it = config.find("hotkey_collapse"); it != config.end() && it->is_string()) {
    settings.collapse = it->get<std::string>();
  }
  if (auto it = config.find("hotkey_memo"); it != config.end() && it->is_string()) {
    settings.memo = it->get<std::string>();
  }
  return settings;
}

std::string_view captured_action(std::string_view kind) {
  if (kind == "talk" || kind == "memo") return kind;
  return "collapse";
}

}  // namespace qz::keys
