#pragma once
// The global hotkeys as the windowed program runs them: the poller over the real keyboard,
// with the window actions, the `keys` event and push to talk reaching the host and voice input.

#include <memory>

#include "host/shell_services.h"

namespace qz {

// Push to talk reaches `voice`, which outlives the hotkeys.
std::unique_ptr<host::HotkeyServices> make_app_hotkeys(host::VoiceControl& voice);

}  // namespace qz
