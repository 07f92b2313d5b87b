/*
 * Chooses how the process runs and starts it that way. app_main applies the settings that the
 * later steps rely on, then hands over to the prep tool, the headless server or the windowed
 * application. Headless mode serves on the calling thread and comes back when serving ends;
 * windowed mode comes back only if the launch was handed over to another instance.
 */
#include "app/app_main.h"

#include <memory>
#include <utility>

#include "app/local_server.h"
#include "app/windowed_app.h"
#include "common/fatal.h"
#include "platform/app_root.h"
#include "platform/single_instance.h"
#include "state/app_state.h"
#include "state/port.h"
#include "state/prep_known.h"

namespace qz {
namespace {

// The local API alone, on this thread: the shared state, the listener and voice input without
// windows to send its events to.
int run_headless(const Settings& settings, std::uint16_t port, voice::VoiceSettings voice_settings,
                 const std::function<void(voice::VoiceInput&)>& voice_built) {
  if (!settings.law_data_dir) fatal_error("QZ_DESK_DATA");
  auto state = build_app_state(*settings.law_data_dir, platform::app_root_dir() / "data", port, settings);
  // The port is bound before voice input is built, so a failed bind ends the run early.
  auto listener = bind_local_listener(*state, port);
  if (!listener) fatal_error(listener.error().message);
  auto voice = std::make_shared<voice::VoiceInput>(std::move(voice_settings));
  // Must come before route_local_server, which takes over the voice pointer.
  if (voice_built) voice_built(*voice);
  const BoundServer bound = route_local_server(std::move(*listener), std::move(state), std::move(voice));
  if (const auto served = bound.serve(); !served) fatal_error("сервер: " + served.error().message);
  return 0;
}

int run_windowed(const Settings& settings, std::uint16_t port, const std::vector<std::string>& args,
                 voice::VoiceSettings voice_settings, const std::function<void(voice::VoiceInput&)>& voice_built) {
  std::unique_ptr<platform::SingleInstance> instance;
  // A port set explicitly skips the single-instance check, so such a copy can run beside another;
  // run then receives a null instance.
  if (!settings.port) {
    if (platform::SingleInstance::acquire(&instance) == platform::SingleInstance::Outcome::handed_over) return 0;
  }
  // Never destroyed: run ends the process.
  auto* app = new WindowedApp(settings, args, port, std::move(voice_settings), voice_built);
  app->run(instance.get());
}

}  // namespace

int app_main(const std::vector<std::string>& args, const Settings& settings) {
  return app_main(args, settings, voice::built_in_voice_settings());
}

int app_main(const std::vector<std::string>& args, const Settings& settings, voice::VoiceSettings voice_settings,
             const std::function<void(voice::VoiceInput&)>& voice_built) {
  // Comes first because later steps build paths from the root, such as the headless data folder.
  if (settings.app_root) platform::set_app_root_dir(*settings.app_root);
  if (args.size() >= 2 && args[1] == "--prep-known") return run_prep_known(args);
  const std::uint16_t port = parse_port(settings.port, settings.default_port);
  // Replaces whatever engine choice the caller's voice_settings carried.
  voice_settings.cpu_engine_only = settings.voice_cpu;
  if (settings.headless) return run_headless(settings, port, std::move(voice_settings), voice_built);
  return run_windowed(settings, port, args, std::move(voice_settings), voice_built);
}

}  // namespace qz
