#pragma once
// The windowed set-up: shared state, the local server, the three windows, tray and threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"
#include "host/host.h"
#include "host/window_commands.h"
#include "state/settings.h"
#include "update/app_updater.h"

namespace qz {

// Runs once on the event-loop thread before any window exists. `on_bound` learns the port the
// local server listens on (the asked one, or the one given for 0) before the windows are built.
// The windowed program's own threads; their owner outlives none of what they use (the host).
struct BackgroundThreads {
  std::jthread update_check;
  std::jthread overlay_ticks;
};

// `services` starts the hotkeys and voice input at the end, and `background` gets the update
// check (when updates are on) and the overlay upkeep; the shared state takes the record of the
// services' updater, which outlives the program's threads.
Status app_setup(host::Host& host, host::CommandServices& services, BackgroundThreads& background,
                 const Settings& settings, std::uint16_t port, const std::vector<std::string>& args,
                 const std::function<void(std::uint16_t)>& on_bound);

// At the end of the windowed program: asks its own threads (update check, overlay upkeep, voice
// work) to stop and waits for them; voice work that cannot be cut short is waited for 2 s at most.
void stop_background_threads(BackgroundThreads& background);

// The close rule: a close of `main` ends the program with 0, other windows stay. True cancels.
bool on_window_event_close(host::Host& host, const std::string& label);

// QZ_SCREEN as an unsigned 64-bit number (optional '+', digits); nothing otherwise.
std::optional<std::uint64_t> parse_screen_number(std::optional<std::string_view> text);

}  // namespace qz
