/*
 * Reads the three hotkey specs from the JSON file, normalises them and falls back to the defaults
 * for each action separately. A missing or malformed file becomes an empty object, so it takes the
 * same path as a file without the keys. One read supplies all three specs.
 */
#include "keys/hotkey_settings.h"

#include <algorithm>

#include "keys/hotkey_spec.h"
#include "keys/key_names.h"
#include "platform/app_root.h"

namespace qz::keys {

std::filesystem::path overlay_config_path() { return platform::app_root_dir() / "overlay_config.json"; }

std::optional<Json> read_overlay_object() {
  auto doc = read_json_file_with(overlay_config_path(), JsonReadRules{});
  if (!doc || !doc->is_object()) return std::nullopt;
  return doc;
}

Json read_overlay_config() { return read_overlay_object().value_or(Json::object()); }

namespace {

bool is_key_name(const std::string& name) {
  const std::vector<KeyEntry>& table = key_table();
  return std::any_of(table.begin(), table.end(), [&](const KeyEntry& e) { return e.name == name; });
}

// A stored value as its distinct key names in the order first written; nothing when it is no
// string or names a key there is not.
std::optional<std::string> stored_binding(const Json& config, const char* key) {
  const auto it = config.find(key);
  if (it == config.end() || !it->is_string()) return std::nullopt;
  std::string spec;
  for (const std::string& name : hotkey_spec_names(it->get_ref<const std::string&>())) {
    // One unknown name rejects the whole spec: ctrl+hyper gives the default, not ctrl alone.
    if (!is_key_name(name)) return std::nullopt;
    spec += (spec.empty() ? "" : "+") + name;
  }
  return spec;
}

}  // namespace

HotkeySettings load_hotkey_settings() {
  const Json config = read_overlay_config();
  HotkeySettings settings;
  // A blank string comes back as an empty spec, not as nothing. Talk ignores it and keeps
  // ctrl+shift; collapse and memo take it, and fires refuses the empty set it parses to.
  if (auto talk = stored_binding(config, "hotkey_talk"); talk && !talk->empty()) settings.talk = std::move(*talk);
  if (auto collapse = stored_binding(config, "hotkey_collapse")) settings.collapse = std::move(*collapse);
  if (auto memo = stored_binding(config, "hotkey_memo")) settings.memo = std::move(*memo);
  return settings;
}

// For talk and memo the result is a view of the caller's string, valid only as long as that string
// is.
std::string_view captured_action(std::string_view kind) {
  if (kind == "talk" || kind == "memo") return kind;
  return "collapse";
}

}  // namespace qz::keys
