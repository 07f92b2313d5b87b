#pragma once
// What the local API asks of the running desktop shell. The windowed set-up builds the route
// table with one; in headless mode there is none and the routes that need it skip that work.

#include <filesystem>
#include <optional>

namespace qz::server {

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // The user's Downloads known folder, when the system names one. Any thread.
  virtual std::optional<std::filesystem::path> downloads_folder() = 0;
  // Opens the file's folder in the file manager with the file selected; failures are quiet.
  // Any thread.
  virtual void reveal_file(const std::filesystem::path& file) = 0;
  // Brings the main window back to the player (restored, or expanded from the bubble); returns
  // at once. Any thread.
  virtual void show_main_window() = 0;
};

}  // namespace qz::server
