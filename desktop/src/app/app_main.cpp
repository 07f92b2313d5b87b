#include "app/app_main.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "app/app_hotkeys.h"
#include "app/app_setup.h"
#include "app/app_voice.h"
#include "app/local_server.h"
#include "common/fatal.h"
#include "context/app_context.h"
#include "host/desktop_host.h"
#include "host/external_links.h"
#include "host/navigation.h"
#include "host/overlay_upkeep.h"
#include "host/placement.h"
#include "host/shell_services.h"
#include "host/window_commands.h"
#include "host/window_events.h"
#include "keys/key_state.h"
#include "state/app_state.h"
#include "state/port.h"
#include "state/prep_known.h"
#include "platform/app_root.h"
#include "platform/single_instance.h"
#include "platform/thread_stack.h"
#include "update/app_updater.h"
#include "voice/engine_choice.h"

namespace qz {
namespace {

int run_headless(const Settings& settings, std::uint16_t port) {
  if (!settings.law_data_dir) fatal_error("QZ_DESK_DATA");
  auto state = build_app_state(*settings.law_data_dir, platform::app_root_dir() / "data", port, settings);
  const auto bound = bind_local_server(std::move(state), port);
  if (!bound) fatal_error(bound.error().message);
  if (const auto served = bound->serve(); !served) fatal_error("сервер: " + served.error().message);
  return 0;
}

void on_second_instance(host::Host& host) { host::restore_main_window(host); }

// Builds the application context on a thread with an 8 MiB stack and waits for it; the update
// settings replace the built-in updater values.
context::ApplicationContext build_context(const Settings& settings) {
  context::ApplicationContext built;
  const auto ran = platform::run_with_stack(8u << 20, [&built] { built = context::generated_context(); });
  if (!ran) fatal_error("unable to create thread with 8MiB stack: " + ran.error().message);
  if (settings.update_url) built.updater.endpoint = *settings.update_url;
  if (settings.update_pubkey) built.updater.pubkey = *settings.update_pubkey;
  if (settings.update_ca) built.updater.ca_file = *settings.update_ca;
  return built;
}

int run_windowed(const Settings& settings, std::uint16_t port, const std::vector<std::string>& args) {
  std::unique_ptr<platform::SingleInstance> instance;
  if (!settings.port) {
    if (platform::SingleInstance::acquire(&instance) == platform::SingleInstance::Outcome::handed_over) return 0;
  }
  // Built before the host, whose window commands install and restart through it, and kept to
  // the end; its record is the one the shared state's update route reads.
  const context::ApplicationContext app_context = build_context(settings);
  update::AppUpdater updater(app_context.updater, args);

  // What the window commands use is built before the host and never destroyed: the program ends
  // with _Exit while pages and threads may still call in.
  host::WindowEvents events;
  const host::ExternalLinks links;
  host::TopmostKeeper keeper;
  const auto voice = make_app_voice(events);
  const auto hotkeys = make_app_hotkeys(*voice);
  host::CommandServices services{links, keeper, *voice, *hotkeys, &updater};

  auto local_port = std::make_shared<std::atomic<std::uint16_t>>(port);
  host::HostOptions options;
  options.web_data_dir = platform::app_root_dir() / "data" / "webview";
  options.navigation_filter = [local_port, &links](const std::string& url) {
    return host::navigation_filter(local_port->load(), url, links);
  };
  options.open_outside = [&links](const std::string& url) { links.open(url); };
  options.on_close = [](host::Host& host, const std::string& label) { return on_window_event_close(host, label); };
  options.on_command = [&services](host::Host& host, const std::string& label, const std::string& command,
                                   const Json& args, std::function<void(Result<Json>)> reply) {
    return host::invoke_handler(host::CommandCall{command, args, label, &host, services, std::move(reply)});
  };
  keys::prepare_key_state_threads();
  auto desktop = host::make_host(std::move(options));
  if (!desktop) fatal_error("Zumbrix5 AI не запустилась: " + desktop.error().message);
  host::Host& host = **desktop;
  events.attach(host);  // voice events reach the windows from here on

  // After the host: these threads post to it, and are joined before it could go.
  BackgroundThreads background;
  // With port 0 the listener picks the port; the channel and the navigation rule use that one.
  auto setup = app_setup(host, services, background, settings, port, args, [&host, local_port](std::uint16_t bound) {
    local_port->store(bound);
    host.set_port(bound);
  });
  if (!setup) fatal_error(setup.error().message);
  if (instance) {
    platform::SingleInstance* knock = instance.get();
    host.watch_fd(knock->fd(), [knock, &host] {
      if (knock->accept_knock()) on_second_instance(host);
    });
  }
  const int code = host.run([&voice] { voice->stop_voice_servers(); });
  stop_background_threads(background);
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace

int app_main(const std::vector<std::string>& args, const Settings& settings) {
  if (settings.app_root) platform::set_app_root_dir(*settings.app_root);
  voice::set_cpu_engine_only(settings.voice_cpu);
  if (args.size() >= 2 && args[1] == "--prep-known") return run_prep_known(args);
  const std::uint16_t port = parse_port(settings.port, settings.default_port);
  if (settings.headless) return run_headless(settings, port);
  return run_windowed(settings, port, args);
}

}  // namespace qz
