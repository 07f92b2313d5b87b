#pragma once
// The desktop host of this platform, chosen at build time (host/linux: GTK 3 windows with
// WebKitGTK views on X11).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/host.h"

namespace qz::host {

struct HostOptions {
  std::filesystem::path web_data_dir;  // shared browser storage of the three windows
  // Decides the main frame's and every frame's navigations (true: load it).
  std::function<bool(const std::string& url)> navigation_filter;
  // Opens a link a page sends out of the program (a new window, a modified click).
  std::function<void(const std::string& url)> open_outside;
  // A close request; true cancels it. Event-loop thread.
  std::function<bool(Host& host, const std::string& label)> on_close;
  // A page call that passed the capability check; false when no command has that name.
  std::function<bool(Host& host, const std::string& label, const std::string& command, const Json& args,
                     std::function<void(Result<Json>)> reply)>
      on_command;
};

// Opens the display (on Linux forcing X11); an error when there is no usable display.
Result<std::unique_ptr<Host>> make_host(HostOptions options);

}  // namespace qz::host
