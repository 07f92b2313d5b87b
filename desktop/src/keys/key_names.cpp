/*
 * Maps virtual-key codes to the lower-case names used in specs, and lists the named codes once for
 * the poller and the settings check. No name holds a plus or white space, which joining and
 * splitting specs rely on.
 */
#include "keys/key_names.h"

namespace qz::keys {

std::optional<std::string> key_name_for_vk(std::uint32_t code) {
  switch (code) {
    case 8: return "backspace";
    case 9: return "tab";
    case 13: return "enter";
    case 16: return "shift";
    case 17: return "ctrl";
    case 18: return "alt";
    case 19: return "pause";
    case 20: return "caps_lock";
    case 27: return "esc";
    case 32: return "space";
    case 33: return "page_up";
    case 34: return "page_down";
    case 35: return "end";
    case 36: return "home";
    case 37: return "left";
    case 38: return "up";
    case 39: return "right";
    case 40: return "down";
    case 44: return "print_screen";
    case 45: return "insert";
    case 46: return "delete";
    // Sharing a name lets either key satisfy a binding, since held keys are compared by name, not
    // by code.
    case 91:
    case 92: return "cmd";
    case 93: return "menu";
    case 144: return "num_lock";
    case 145: return "scroll_lock";
    case 186: return ";";
    case 187: return "=";
    case 188: return ",";
    case 189: return "-";
    case 190: return ".";
    case 191: return "/";
    case 192: return "`";
    case 219: return "[";
    case 220: return "\\";
    case 221: return "]";
    case 222: return "'";
    default: break;
  }
  if (code >= 48 && code <= 57) return std::string(1, static_cast<char>(code));
  // Turns an ASCII capital into its small letter: 65 + 32 is 97, which is a.
  if (code >= 65 && code <= 90) return std::string(1, static_cast<char>(code + 32));
  if (code >= 96 && code <= 105) return std::string(1, static_cast<char>('0' + code - 96));
  // Code 112 gives f1, 116 gives f5 and 135 gives f24.
  if (code >= 112 && code <= 135) return "f" + std::to_string(code - 111);
  return std::nullopt;
}

const std::vector<KeyEntry>& key_table() {
  // A function-local static is initialised once even when threads race to it, so the settings
  // loader and the keys thread can share the table.
  static const std::vector<KeyEntry> table = [] {
    std::vector<KeyEntry> entries;
    for (std::uint32_t code = 8; code <= 253; ++code) {
      if (auto name = key_name_for_vk(code)) entries.push_back({code, std::move(*name)});
    }
    return entries;
  }();
  return table;
}

}  // namespace qz::keys
