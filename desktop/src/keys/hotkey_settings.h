#pragma once
// The three hotkey specs stored in overlay_config.json in the application root.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.h"

namespace qz::keys {

struct HotkeySettings {
  std::string talk = "ctrl+shift";
  std::string collapse = "ctrl+space";
  std::string memo = "ctrl+alt+m";
};

// overlay_config.json in the application root.
std::filesystem::path overlay_config_path();

// The file's object; nothing when it is absent, unreadable, not JSON or not an object.
std::optional<Json> read_overlay_object();

// overlay_config.json as an object; empty when absent, unreadable, not JSON or not an object.
Json read_overlay_config();

// Each stored spec as its distinct key names, lower case, in the order first written
// ("Shift + CTRL+ctrl" gives "shift+ctrl"); a value that is no string, or names a key there is
// not, gives the default, and so does a blank talk spec (a blank collapse or memo spec leaves
// that action unbound). Reads the file afresh at every call.
HotkeySettings load_hotkey_settings();

// The action that a capture of `kind` rebinds: "talk" and "memo" as named, collapse for any
// other kind.
std::string_view captured_action(std::string_view kind);

}  // namespace qz::keys
