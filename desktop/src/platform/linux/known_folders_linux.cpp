/*
 * Finds the downloads folder and shows a file in the desktop's file manager. Both try the
 * desktop's own way first, GLib's setting or a D-Bus call, and fall back to something plainer: the
 * Downloads folder in the home, or opening the file's parent folder.
 */
#include "platform/known_folders.h"

#include <gio/gio.h>

#include <cstdlib>

#include "platform/url_opener.h"

namespace qz::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> home() {
  const char* value = std::getenv("HOME");
  // An empty or relative HOME counts as none, and then GLib is not asked for the downloads folder
  // either.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

// GLib reads XDG_DOWNLOAD_DIR from user-dirs.dirs once per process.
std::optional<fs::path> downloads_folder() {
  const auto home_dir = home();
  if (!home_dir) return std::nullopt;
  // The string belongs to GLib and is not freed here.
  if (const gchar* named = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return fs::path(named);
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
    // Without auto-start, a file manager that is not running gives an error, and the folder is
    // opened below instead; a running one has 3000 ms to answer.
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
  open_with_default_handler(folder, [](bool) {});
  g_free(folder);
}

}  // namespace qz::platform
