#include "app/app_setup.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/app_voice.h"
#include "app/local_server.h"
#include "common/decimal.h"
#include "common/fatal.h"
#include "host/app_handle.h"
#include "host/geometry.h"
#include "host/memo_window.h"
#include "host/overlay_upkeep.h"
#include "host/placement.h"
#include "host/shell_services.h"
#include "host/tray_menu.h"
#include "host/window_specs.h"
#include "state/app_state.h"
#include "platform/app_root.h"
#include "platform/autostart.h"
#include "platform/known_folders.h"
#include "platform/system_info.h"
#include "server/routes/desktop_shell.h"
#include "update/update_task.h"

namespace qz {
namespace {

std::filesystem::path law_data_dir(const Settings& settings) {
  if (settings.law_data_dir) return *settings.law_data_dir;
  if (const auto exe = platform::executable_path(); exe && exe->has_parent_path()) return exe->parent_path() / "data";
  return "data";
}

Result<std::uint16_t> serve_window_listener(std::shared_ptr<AppState> state, std::uint16_t port,
                                            std::shared_ptr<voice::VoiceInput> voice) {
  auto bound = bind_local_server(std::move(state), port, std::move(voice));
  if (!bound) return bound.error();
  try {
    // A failure of the running server is dropped: the windows stay, their pages get no answers.
    std::thread([serving = *bound] { (void)serving.serve(); }).detach();
  } catch (const std::system_error& e) {
    fatal_error(std::string("порт окна: ") + e.what());
  }
  return bound->port();
}

void place_on_chosen_screen(host::Host& host, const Settings& settings) {
  const auto n = parse_screen_number(settings.screen);
  if (!n) return;
  auto monitors = host.monitors();
  if (!monitors) return;
  std::stable_sort(monitors->begin(), monitors->end(), [](const host::Monitor& a, const host::Monitor& b) {
    return a.full.x != b.full.x ? a.full.x < b.full.x : a.full.y < b.full.y;
  });
  const std::uint64_t index = *n == 0 ? 0 : *n - 1;
  if (index >= monitors->size()) return;
  const host::Monitor& chosen = (*monitors)[index];
  host::move_main_to_corner(host, chosen.work, chosen.scale);
}

constexpr std::chrono::milliseconds kVoiceStopWait{2000};

// The memo routes' Downloads folder and file manager while the windows run.
class PlatformShell final : public server::DesktopShell {
 public:
  std::optional<std::filesystem::path> downloads_folder() override { return platform::downloads_folder(); }
  void reveal_file(const std::filesystem::path& file) override { platform::reveal_in_file_manager(file); }
};

// The windowed program's own threads: asked to stop and joined by stop_background_threads.
struct BackgroundThreads {
  std::jthread update_check;
  std::jthread overlay_ticks;
};

BackgroundThreads& background_threads() {
  static BackgroundThreads threads;
  return threads;
}

void apply_autostart_rule() {
  if (!platform::autostart_chosen()) {
    platform::set_autostart(true);
    platform::mark_autostart_chosen();
  } else if (platform::autostart_enabled()) {
    platform::set_autostart(true);
  }
}

}  // namespace

void stop_background_threads(voice::VoiceInput& voice) {
  BackgroundThreads& background = background_threads();
  background.update_check = {};
  background.overlay_ticks = {};
  // A voice job inside a call that cannot be cut short (a device probe of a hung sound server)
  // ends with the process.
  voice.services().stop(kVoiceStopWait);
}

std::optional<std::uint64_t> parse_screen_number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return parse_unsigned_decimal(*text);
}

bool on_window_event_close(host::Host& host, const std::string& label) {
  if (label == host::kMain) host.request_exit(0);
  return true;
}

Status app_setup(host::Host& host, const Settings& settings, std::uint16_t port, const std::vector<std::string>& args,
                 const std::shared_ptr<voice::VoiceInput>& voice, const std::function<void(std::uint16_t)>& on_bound) {
  using namespace host;
  set_app_handle(&host);
  server::install_desktop_shell(std::make_shared<PlatformShell>());
  auto state = build_app_state(law_data_dir(settings), platform::app_root_dir() / "data", port, settings);
  // The voice control is in place before the windows, the tray and the hotkeys that use it.
  set_voice_control(
      make_app_voice(voice, voice::RecognitionContext{state->http, state->law_data_dir, state->remote_base}));
  const auto served = serve_window_listener(std::move(state), port, voice);
  if (!served) return served.error();
  const std::uint16_t bound = *served;
  if (on_bound) on_bound(bound);
  const std::string base = "http://127.0.0.1:" + std::to_string(bound);

  if (auto built = host.create_window(main_window_spec(base)); !built) return built;

  move_main_to_corner(host, monitor_work_area(host, kMain, std::nullopt), scale_or_one(host, kMain));
  place_on_chosen_screen(host, settings);
  apply_autostart_rule();

  if (std::find(args.begin(), args.end(), "--autostart") == args.end()) {
    if (!host.show(kMain)) return Error{"main window: not shown"};
  }

  if (auto built = host.create_window(bubble_window_spec(base)); !built) return built;
  style_bubble_window(host);

  memo_window(host);
  if (auto tray = tray_menu(host); !tray) return tray;

  hotkey_services()->start_hotkeys();
  voice_control()->start_voice_threads();
  BackgroundThreads& background = background_threads();
  if (settings.updates) background.update_check = update::start_update_check();
  background.overlay_ticks = start_overlay_ticks();
  return ok_status();
}

}  // namespace qz
