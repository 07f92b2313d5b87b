#include "app/windowed_app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/app_hotkeys.h"
#include "app/app_setup.h"
#include "app/app_voice.h"
#include "app/local_server.h"
#include "common/fatal.h"
#include "host/desktop_host.h"
#include "host/navigation.h"
#include "host/placement.h"
#include "keys/key_state.h"
#include "platform/app_root.h"
#include "platform/known_folders.h"
#include "platform/system_info.h"
#include "platform/thread_stack.h"
#include "server/routes/desktop_shell.h"

namespace qz {
namespace {

constexpr std::chrono::milliseconds kVoiceStopWait{2000};

std::filesystem::path law_data_dir(const Settings& settings) {
  if (settings.law_data_dir) return *settings.law_data_dir;
  if (const auto exe = platform::executable_path(); exe && exe->has_parent_path()) return exe->parent_path() / "data";
  return "data";
}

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

std::shared_ptr<server::LocalListener> bind_or_fatal(AppState& state, std::uint16_t port) {
  auto bound = bind_local_listener(state, port);
  if (!bound) fatal_error(bound.error().message);
  return std::move(*bound);
}

std::shared_ptr<voice::VoiceInput> build_voice(voice::VoiceSettings settings, voice::VoiceEventSink sink,
                                               const std::function<void(voice::VoiceInput&)>& voice_built) {
  auto voice = std::make_shared<voice::VoiceInput>(std::move(settings), std::move(sink));
  if (voice_built) voice_built(*voice);
  return voice;
}

std::unique_ptr<host::Host> host_or_fatal(host::HostOptions options) {
  keys::prepare_key_state_threads();
  auto built = host::make_host(std::move(options));
  if (!built) fatal_error("Zumbrix5 AI не запустилась: " + built.error().message);
  return std::move(*built);
}

// The memo routes' Downloads folder and file manager, and the main window of `host`, while the
// windows run.
class PlatformShell final : public server::DesktopShell {
 public:
  explicit PlatformShell(host::Host& host) : host_(host) {}
  std::optional<std::filesystem::path> downloads_folder() override { return platform::downloads_folder(); }
  void reveal_file(const std::filesystem::path& file) override { platform::reveal_in_file_manager(file); }
  void show_main_window() override {
    host_.post([](host::Host& h) { host::restore_main_window(h); });
  }

 private:
  host::Host& host_;
};

}  // namespace

WindowedApp::WindowedApp(const Settings& settings, std::vector<std::string> args, std::uint16_t port,
                         voice::VoiceSettings voice_settings,
                         const std::function<void(voice::VoiceInput&)>& voice_built)
    : settings_(settings),
      args_(std::move(args)),
      context_(build_context(settings_)),
      state_(build_app_state(law_data_dir(settings_), platform::app_root_dir() / "data", port, settings_)),
      listener_(bind_or_fatal(*state_, port)),
      voice_(build_voice(std::move(voice_settings), app_voice_events(events_), voice_built)),
      voice_control_(make_app_voice(voice_, voice::RecognitionContext{state_->http, state_->law_data_dir,
                                                                      state_->remote_base,
                                                                      state_->engines.search_config})),
      hotkeys_(make_app_hotkeys(*voice_control_)),
      host_(host_or_fatal(host_options())),
      updater_(context_.updater, args_, state_->update_state),
      services_{links_, keeper_, *voice_control_, *hotkeys_, &updater_} {
  events_.attach(*host_);
  host_->set_port(state_->port.load());
}

host::HostOptions WindowedApp::host_options() {
  host::HostOptions options;
  options.web_data_dir = platform::app_root_dir() / "data" / "webview";
  options.navigation_filter = [this](const std::string& url) {
    return host::navigation_filter(state_->port.load(), url, links_);
  };
  options.open_outside = [this](const std::string& url) { links_.open(url); };
  options.on_close = [](host::Host& host, const std::string& label) { return on_window_event_close(host, label); };
  options.on_command = [this](host::Host& host, const std::string& label, const std::string& command,
                              const Json& args, std::function<void(Result<Json>)> reply) {
    return host::invoke_handler(host::CommandCall{command, args, label, &host, services_, std::move(reply)});
  };
  return options;
}

void WindowedApp::run(platform::SingleInstance* instance) {
  host::Host& host = *host_;
  try {
    // The serving thread's route table holds the state, voice input and the shell. A failure of
    // the running server is dropped: the windows stay, their pages get no answers.
    std::thread([serving = route_local_server(listener_, state_, voice_, std::make_shared<PlatformShell>(host))] {
      (void)serving.serve();
    }).detach();
  } catch (const std::system_error& e) {
    fatal_error(std::string("порт окна: ") + e.what());
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(state_->port.load());
  const bool at_log_on = std::find(args_.begin(), args_.end(), "--autostart") != args_.end();
  if (const auto built = build_windows(host, settings_, base, at_log_on); !built) fatal_error(built.error().message);

  hotkeys_->start_hotkeys(host);
  voice_control_->start_voice_threads();
  if (settings_.updates) update_check_ = updater_.start_check();
  overlay_ticks_ = host::start_overlay_ticks(host);
  if (instance) {
    host.watch_fd(instance->fd(), [instance, &host] {
      if (instance->accept_knock()) host::restore_main_window(host);
    });
  }
  const int code = host.run([this] { voice_control_->stop_voice_servers(); });

  // The reverse order: the updater's check, the host's upkeep, then voice work (a job inside a
  // call that cannot be cut short, such as a device probe of a hung sound server, ends with the
  // process). The hotkey poller and the listener end with the process.
  update_check_ = {};
  overlay_ticks_ = {};
  voice_->services().stop(kVoiceStopWait);
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace qz
