#include "keys/hotkey_settings.h"

#include "platform/app_root.h"

namespace qz::keys {
namespace {

bool is_blank(const std::string& text) {
  // White space as JSON text may hold it: ASCII blanks and the common Unicode spaces.
  static const char* const kSpaces[] = {"\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                        "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                        "\u2029", "\u202f", "\u205f", "\u3000", "\u0085"};
  std::string_view rest = text;
  while (!rest.empty()) {
    const char c = rest.front();
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      rest.remove_prefix(1);
      continue;
    }
    bool matched = false;
    for (const char* space : kSpaces) {
      const std::string_view s(space);
      if (rest.substr(0, s.size()) == s) {
        rest.remove_prefix(s.size());
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

}  // namespace

Json read_overlay_config() {
  const auto doc = read_json_file_with(platform::app_root_dir() / "overlay_config.json", JsonReadRules{});
  if (!doc || !doc->is_object()) return Json::object();
  return *doc;
}

HotkeySettings load_hotkey_settings() {
  const Json config = read_overlay_config();
  HotkeySettings settings;
  if (auto it = config.find("hotkey_talk"); it != config.end() && it->is_string() && !is_blank(it->get<std::string>())) {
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

}  // namespace qz::keys
