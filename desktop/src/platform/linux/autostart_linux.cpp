/*
 * Turns starting at login on and off through a desktop entry in the user's configuration folder,
 * and keeps a separate marker file whose mere existence is the answer. All state is on disk, so
 * each query looks at the file system anew. The public functions first give up when no
 * configuration folder is known, because paths built from an empty one would be relative to the
 * working directory.
 */
#include "platform/autostart.h"

#include <cstdlib>
#include <filesystem>

#include "common/utf8.h"
#include "platform/file_replace.h"
#include "platform/system_info.h"

namespace qz::platform {
namespace {

namespace fs = std::filesystem;

// A relative XDG_CONFIG_HOME is ignored and HOME takes over; the path is empty when neither can be
// used.
fs::path config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return fs::path(home) / ".config";
  return {};
}

fs::path entry_path() { return config_home() / "autostart" / "zumbrix5-ai.desktop"; }
// The program's own folder, beside the secret key.
fs::path marker_path() { return config_home() / "zumbrix5" / "autostart_chosen"; }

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

// The file replaced whole, its folder made when missing.
bool write_in_place(const fs::path& path, const std::string& text) {
  if (path.parent_path().empty()) return false;
  std::error_code ec;
  // The error is not looked at here: without the folder replace_file fails, and that becomes the
  // result.
  fs::create_directories(path.parent_path(), ec);
  constexpr auto kReadable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  return static_cast<bool>(replace_file(path, text, kReadable));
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
  // Quoting comes before escape_value because a reader undoes them in the opposite order. For
  // /opt/a$b the quoted form is "/opt/a\$b", and the file then holds "/opt/a\\$b".
  const std::string exec = quote_exec(utf8_lossy(exe->string())) + " --autostart";
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Zumbrix5 AI\n"
      "Exec=" + escape_value(exec) + "\n"
      "X-GNOME-Autostart-enabled=true\n"
      "Terminal=false\n";
  return write_in_place(entry_path(), text);
}

bool autostart_enabled() {
  if (config_home().empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(entry_path(), ec);
}

void mark_autostart_chosen() {
  if (config_home().empty()) return;
  write_in_place(marker_path(), "1\n");
}

bool autostart_chosen() {
  if (config_home().empty()) return false;
  std::error_code ec;
  return fs::exists(marker_path(), ec);
}

}  // namespace qz::platform
