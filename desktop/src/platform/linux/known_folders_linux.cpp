#include "platform/known_folders.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/url_opener.h"

namespace qz::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> home() {
  const char* value = std::getenv("HOME");
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" in user-dirs.dirs: a quoted path, absolute or $HOME-based.
std::optional<fs::path> from_user_dirs(const fs::path& file, const fs::path& home_dir) {
  std::ifstream in(file);
  std::string line;
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(kKey, 0) != 0) continue;
    std::string value = line.substr(kKey.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) return fs::path(home_dir.string() + value.substr(5));
    if (!value.empty() && value.front() == '/') return fs::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> downloads_folder() {
  const auto home_dir = home();
  if (!home_dir) return std::nullopt;
  fs::path config = *home_dir / ".config";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') config = xdg;
  if (auto named = from_user_dirs(config / "user-dirs.dirs", *home_dir)) return named;
  std::error_code ec;
  if (fs::is_directory(*home_dir / "Downloads", ec)) return *home_dir / "Downloads";
  return std::nullopt;
}

void reveal_in_file_manager(const fs::path& file) {
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  bool shown = false;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    const gchar* items[] = {uri, nullptr};
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr,
        nullptr);
    if (result != nullptr) {
      shown = true;
      g_variant_unref(result);
    }
    g_object_unref(bus);
  }
  g_free(uri);
  if (shown) return;
  gchar* folder = g_filename_to_uri(file.parent_path().c_str(), nullptr, nullptr);
  if (folder == nullptr) return;
  open_with_default_handler(folder);
  g_free(folder);
}

}  // namespace qz::platform
