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
#include "host/navigation.h"
#include "host/placement.h"
#include "host/shell_services.h"
#include "host/window_commands.h"
#include "keys/key_state.h"
#include "state/app_state.h"
#include "state/port.h"
#include "state/prep_known.h"
#include "platform/app_root.h"
#include "platform/single_instance.h"
#include "platform/thread_stack.h"
#include "update/update_install.h"
#include "voice/speech_server.h"

namespace qz {
namespace {

int run_headless(const Settings& settings, std::uint16_t port, std::shared_ptr<voice::VoiceInput> voice) {
  if (!settings.law_data_dir) fatal_error("QZ_DESK_DATA");
  auto state = build_app_state(*settings.law_data_dir, platform::app_root_dir() / "data", port, settings);
  const auto bound = bind_local_server(std::move(state), port, std::move(voice));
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

int run_windowed(const Settings& settings, std::uint16_t port, const std::vector<std::string>& args,
                 const std::shared_ptr<voice::VoiceInput>& voice) {
  std::unique_ptr<platform::SingleInstance> instance;
  if (!settings.port) {
    if (platform::SingleInstance::acquire(&instance) == platform::SingleInstance::Outcome::handed_over) return 0;
  }
  update::set_restart_arguments(args);
  context::set_application_context(build_context(settings));

  auto local_port = std::make_shared<std::atomic<std::uint16_t>>(port);
  host::HostOptions options;
  options.web_data_dir = platform::app_root_dir() / "data" / "webview";
  options.navigation_filter = [local_port](const std::string& url) {
    return host::navigation_filter(local_port->load(), url);
  };
  options.on_close = [](host::Host& host, const std::string& label) { return on_window_event_close(host, label); };
  options.on_command = [](host::Host& host, const std::string& label, const std::string& command, const Json& args,
                          std::function<void(Result<Json>)> reply) {
    return host::invoke_handler(host::CommandCall{command, args, label, &host, std::move(reply)});
  };
  host::set_hotkey_services(make_app_hotkeys());
  keys::prepare_key_state_threads();
  auto desktop = host::make_host(std::move(options));
  if (!desktop) fatal_error("Zumbrix5 AI не запустилась: " + desktop.error().message);
  host::Host& host = **desktop;

  // With port 0 the listener picks the port; the channel and the navigation rule use that one.
  auto setup = app_setup(host, settings, port, args, voice, [&host, local_port](std::uint16_t bound) {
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
  const int code = host.run([&voice] { voice::stop_voice_servers(*voice); });
  stop_background_threads(*voice);
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace

int app_main(const std::vector<std::string>& args, const Settings& settings) {
  return app_main(args, settings, voice::built_in_voice_settings());
}

int app_main(const std::vector<std::string>& args, const Settings& settings, voice::VoiceSettings voice_settings,
             const std::function<void(voice::VoiceInput&)>& voice_built) {
  if (settings.app_root) platform::set_app_root_dir(*settings.app_root);
  if (args.size() >= 2 && args[1] == "--prep-known") return run_prep_known(args);
  const std::uint16_t port = parse_port(settings.port, settings.default_port);
  voice_settings.cpu_engine_only = settings.voice_cpu;
  // Voice input comes before the listener and the host, which hold it as long as they run; its
  // events reach the windows once the application handle is set. The windowed program ends with
  // _Exit, so voice work that cannot be cut short never meets its owner's end.
  auto voice = std::make_shared<voice::VoiceInput>(std::move(voice_settings),
                                                   settings.headless ? voice::VoiceEventSink() : app_voice_events());
  if (voice_built) voice_built(*voice);
  if (settings.headless) return run_headless(settings, port, std::move(voice));
  return run_windowed(settings, port, args, voice);
}

}  // namespace qz
