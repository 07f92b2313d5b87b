#pragma once
// The windowed set-up: shared state, the local server, the three windows, tray and threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "host/host.h"
#include "state/settings.h"
#include "voice/voice_input.h"

namespace qz {

// Runs once on the event-loop thread before any window exists: the voice routes and the host's
// voice control run on `voice`. `on_bound` learns the port the local server listens on (the asked
// one, or the one given for 0) before the windows are built.
Status app_setup(host::Host& host, const Settings& settings, std::uint16_t port, const std::vector<std::string>& args,
                 const std::shared_ptr<voice::VoiceInput>& voice, const std::function<void(std::uint16_t)>& on_bound);

// At the end of the windowed program: asks its own threads (update check, overlay upkeep, voice
// work) to stop and waits for them; voice work that cannot be cut short is waited for 2 s at most.
void stop_background_threads(voice::VoiceInput& voice);

// The close rule: a close of `main` ends the program with 0, other windows stay. True cancels.
bool on_window_event_close(host::Host& host, const std::string& label);

// QZ_SCREEN as an unsigned 64-bit number (optional '+', digits); nothing otherwise.
std::optional<std::uint64_t> parse_screen_number(std::optional<std::string_view> text);

}  // namespace qz
