#pragma once
// One pass of the hotkey poller over the keys state, free of any keyboard: the keys to query,
// and the messages that a change of the held names gives.

#include <functional>
#include <string>
#include <vector>

#include "keys/hotkey_message.h"
#include "keys/key_names.h"
#include "keys/keys_state.h"

namespace qz::keys {

// Every entry of the table in capture mode; otherwise the entries whose name a binding holds.
std::vector<KeyEntry> keys_to_query(LockedKeysState& state, const std::vector<KeyEntry>& table);

// The steps for one name, under the keys lock.
HotkeyMessage key_pressed(KeysState& state, const std::string& name);
HotkeyMessage key_released(KeysState& state, const std::string& name);

// The names new in `held`, then the names gone from it, each in ascending order: every name is
// handled under the lock and its message (none included) handed to `dispatch` after the lock is
// released, before the next name.
void run_pass(LockedKeysState& state, const KeyNameSet& previous, const KeyNameSet& held,
              const std::function<void(HotkeyMessage)>& dispatch);

}  // namespace qz::keys
