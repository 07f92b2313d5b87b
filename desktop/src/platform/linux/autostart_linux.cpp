#include "platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/utf8.h"
#include "platform/system_info.h"

namespace qz::platform {
namespace {

namespace fs = std::filesystem;

fs::path config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return fs::path(home) / ".config";
  return {};
}

fs::path entry_path() { return config_home() / "autostart" / "zumbrix5-ai.desktop"; }
fs::path marker_path() { return config_home() / "zumbrix5-ai" / "autostart_chosen"; }

// Quotes an Exec argument as the desktop entry format asks.
std::string quote_exec(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// In a desktop entry's string values the backslash itself is escaped once more.
std::string escape_value(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Writes the file through a temporary one in the same folder, then renames it into place.
bool write_atomically(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (path.parent_path().empty()) return false;
  fs::create_directories(path.parent_path(), ec);
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out.flush()) return false;
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

bool set_autostart(bool on) {
  if (config_home().empty()) return false;
  if (!on) {
    std::error_code ec;
    return fs::remove(entry_path(), ec) && !ec;
  }
  const auto exe = executable_path();
  if (!exe) return false;
  const std::string exec = quote_exec(utf8_lossy(exe->string())) + " --autostart";
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Zumbrix5 AI\n"
      "Exec=" + escape_value(exec) + "\n"
      "X-GNOME-Autostart-enabled=true\n"
      "Terminal=false\n";
  return write_atomically(entry_path(), text);
}

bool autostart_enabled() {
  if (config_home().empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(entry_path(), ec);
}

void mark_autostart_chosen() {
  if (config_home().empty()) return;
  write_atomically(marker_path(), "1\n");
}

bool autostart_chosen() {
  if (config_home().empty()) return false;
  std::error_code ec;
  return fs::exists(marker_path(), ec);
}

}  // namespace qz::platform
