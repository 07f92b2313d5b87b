#pragma once
// The hotkey thread "keys": every 15 ms it looks at the keys that the bindings (or a capture)
// need and hands every change to the dispatcher.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "keys/hotkey_actions.h"
#include "keys/key_state.h"
#include "keys/keys_state.h"

namespace qz::keys {

using KeyStateOpener = std::function<std::unique_ptr<KeyState>(std::string* why)>;

// Sets the bindings from the settings file and starts the thread, which opens the key state on
// itself. Without a keyboard to read it writes one log line and ends, and so it does once the
// connection is lost; otherwise it runs until asked to stop. A thread that cannot be started is
// fatal.
std::jthread start_hotkeys(LockedKeysState& state, std::shared_ptr<HotkeyTargets> targets,
                           KeyStateOpener open = open_key_state);

}  // namespace qz::keys
