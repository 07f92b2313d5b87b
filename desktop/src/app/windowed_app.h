#pragma once
// The windowed program as one object: it owns what runs, builds it from the settings record in
// this order (the shared state, the local listener, voice input, the hotkeys, the host, the
// updater) and hands each part references to the parts it uses; at the end it stops them in the
// reverse order.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "context/app_context.h"
#include "host/desktop_host.h"
#include "host/external_links.h"
#include "host/host.h"
#include "host/overlay_upkeep.h"
#include "host/shell_services.h"
#include "host/window_commands.h"
#include "host/window_events.h"
#include "platform/single_instance.h"
#include "server/http/local_listener.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "update/app_updater.h"
#include "voice/voice_input.h"
#include "voice/voice_settings.h"

namespace qz {

class WindowedApp {
 public:
  // Failures are fatal (the message on standard error, exit status 1). `voice_built`, when set,
  // runs on voice input before anything else uses it.
  WindowedApp(const Settings& settings, std::vector<std::string> args, std::uint16_t port,
              voice::VoiceSettings voice_settings, const std::function<void(voice::VoiceInput&)>& voice_built);
  WindowedApp(const WindowedApp&) = delete;
  WindowedApp& operator=(const WindowedApp&) = delete;

  // Serves the local API, builds the windows and runs the event loop until the main window
  // closes; a later start's knock on `instance` (when there is one) brings the main window back.
  // Then stops what runs and ends the process with the loop's status: pages and threads that may
  // still call in never meet a destroyed part.
  [[noreturn]] void run(platform::SingleInstance* instance);

 private:
  host::HostOptions host_options();

  const Settings settings_;
  const std::vector<std::string> args_;
  const context::ApplicationContext context_;
  const std::shared_ptr<AppState> state_;
  const std::shared_ptr<server::LocalListener> listener_;
  // Before voice input, whose events it carries to the windows once the host is there.
  host::WindowEvents events_;
  const std::shared_ptr<voice::VoiceInput> voice_;
  const std::unique_ptr<host::VoiceControl> voice_control_;
  const std::unique_ptr<host::HotkeyServices> hotkeys_;
  const host::ExternalLinks links_;
  host::TopmostKeeper keeper_;
  const std::unique_ptr<host::Host> host_;
  update::AppUpdater updater_;
  // What the window commands work with; the host calls them only once its loop runs.
  host::CommandServices services_;
  // The windowed program's own threads, started by run: the update check and the overlay upkeep.
  std::jthread update_check_;
  std::jthread overlay_ticks_;
};

}  // namespace qz
