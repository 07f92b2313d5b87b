#pragma once
// Saving a rebound hotkey into overlay_config.json, keeping every other key of the file.

#include <string>
#include <string_view>

#include "common/json_text.h"
#include "common/result.h"

namespace qz::keys {

// JSON indented by two spaces per level, members in ascending byte order, UTF-8 with escapes
// only where JSON needs them, no line break after the last bracket.
std::string indented_json_text(const Json& value);

// Sets "hotkey_<action>" to `spec` and replaces the file atomically, keeping its mode. A link
// there stays: the file it leads to is replaced, beside itself. A file the player cannot write,
// and anything but a regular file, is left as it is. A file that is there but holds no JSON
// object is first kept beside itself with ".bak" added to its name; when that fails nothing is
// written.
Status save_hotkey_spec(std::string_view action, std::string_view spec);

}  // namespace qz::keys
