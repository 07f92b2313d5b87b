#include "keys/keys_state.h"

namespace qz::keys {

LockedKeysState& keys_state() {
  static LockedKeysState state;
  return state;
}

void set_bindings(LockedKeysState& state, const HotkeySettings& settings) {
  std::lock_guard guard(state.lock);
  state.value.bindings.talk = parse_hotkey_spec(settings.talk);
  state.value.bindings.collapse = parse_hotkey_spec(settings.collapse);
  state.value.bindings.memo = parse_hotkey_spec(settings.memo);
}

bool begin_capture(LockedKeysState& state, const std::string& kind) {
  std::lock_guard guard(state.lock);
  KeysState& s = state.value;
  s.capture.kind = kind;
  s.capture.pressed.clear();
  s.down.clear();
  const bool talk_was_held = s.bindings.talk_held;
  s.bindings.talk_held = false;
  return talk_was_held;
}

}  // namespace qz::keys
